#include "run/fatal.h"

#include <string_view>

#include "console/console.h"
#include "platform/process.h"
#include "util/format.h"
#include "util/paths.h"

namespace vorn {

namespace {

// The texts are code page 1252 bytes; the accented letters are written as their byte values.
struct FatalText {
  std::uint8_t code;
  const char* text;
};

constexpr FatalText kFatalTexts[] = {
    {1, "Non \xE8 stato specificato il file su cui effettuare la ricerca."},
    {2, "La posizione del byte di inizio \xE8 maggiore di quello della fine."},
    {3, "Stringa non valida per il file di output : "},
    {4, "Stringa da cercare non valida, in input : "},
    {5, "Troppi parametri o parametro errato: "},
    {6, "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
    {7, "Errore nel caricare il file contenete la stringa da cercare : "},
    {8, "Accesso negato al file in cui cercare: "},
    {9, "Errore in lettura dal file: "},
    {10, "Operazione interrotta dall' utente"},
    {11, "Valore per l' opzione "},
    {12, "Opzione ripetuta: "},
    {13, "Stringa da cercare mancante"},
    {15, "Non e' stato trovato il file su cui effettuare la ricerca"},
    {16, "Il file su cui cercare e quello di outfile, devono essere diversi"},
    {19, "Parametri insufficienti. File di out per la copia non specificato."},
    {21, "Copia interrotta."},
    {22, "File di destinazione gi\xE0 presente: "},
    {23, "Errore nei valori di /S, /E, /C: almeno uno \xE8 pi\xF9 grande del file d'origine."},
};

const char* TextOfCode(std::uint8_t code) {
  for (const FatalText& entry : kFatalTexts) {
    if (entry.code == code) return entry.text;
  }
  return "";
}

}  // namespace

void FatalError(Console& console, const RunSettings& settings, const ShortText& item,
                std::uint8_t code) {
  console.WriteLine();
  console.Write(std::string_view(TextOfCode(code)));
  switch (code) {
    case 3:
    case 4:
    case 5:
    case 7:
    case 12:
      console.Write(item);
      break;
    case 8:
      console.Write(ShortenPathForDisplay(settings.nomefile, 40));
      console.WriteLine();
      console.Write(std::string_view("Controllarne gli attributi e l' esistenza."));
      break;
    case 9:
      console.Write(settings.nomefile);
      break;
    case 11:
      console.Write(item.Sub(1, 2));
      console.Write(std::string_view(" errato: "));
      console.Write(item);
      break;
    case 21:
      console.WriteLine();
      console.Write(std::string_view("L' ultima posizione \xE8 troppo grande per copiare i "));
      console.Write(FormatThousands(settings.copyLength));
      console.Write(std::string_view(" bytes indicati."));
      break;
    case 22:
      console.Write(settings.outfile);
      break;
    default:
      break;
  }
  console.WriteLine();
  EndProcess(1);
}

}  // namespace vorn
