#include "run/fatal.h"

#include <array>
#include <string_view>

#include "console/console.h"
#include "platform/process.h"
#include "util/format.h"
#include "util/paths.h"

namespace vorn {

namespace {

// What a piece of a message quotes after its text.
enum class Quote : std::uint8_t {
  kNothing,
  kItem,           // the command item
  kOptionOfItem,   // the item's first two bytes, "/S" of "/S0"
  kNomefile,       // whole
  kShortNomefile,  // shortened to 40 characters for display
  kOutfile,        // whole
  kCopyLength,     // /N, with thousands separators
  kLineEnd,        // the message goes on in the next row
};

struct Piece {
  std::string_view text;
  Quote then = Quote::kNothing;
};

// The texts are code page 1252 bytes; the accented letters are written as their byte values.
struct FatalText {
  FatalCode code;
  std::array<Piece, 3> pieces;  // each piece's text, then what it quotes
};

using enum FatalCode;

constexpr FatalText kFatalTexts[] = {
    {kNoSearchFile, {{{"Non \xE8 stato specificato il file su cui effettuare la ricerca."}}}},
    {kStartAfterEnd, {{{"La posizione del byte di inizio \xE8 maggiore di quello della fine."}}}},
    {kBadOutfile, {{{"Stringa non valida per il file di output : ", Quote::kItem}}}},
    {kBadSearchString, {{{"Stringa da cercare non valida, in input : ", Quote::kItem}}}},
    {kBadParameter, {{{"Troppi parametri o parametro errato: ", Quote::kItem}}}},
    {kInfileSize, {{{"Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."}}}},
    {kInfileLoad,
     {{{"Errore nel caricare il file contenete la stringa da cercare : ", Quote::kItem}}}},
    {kSearchFileRefused,
     {{{"Accesso negato al file in cui cercare: ", Quote::kShortNomefile},
       {"", Quote::kLineEnd},
       {"Controllarne gli attributi e l' esistenza."}}}},
    {kReadError, {{{"Errore in lettura dal file: ", Quote::kNomefile}}}},
    {kUserAbort, {{{"Operazione interrotta dall' utente"}}}},
    {kBadOptionValue,
     {{{"Valore per l' opzione ", Quote::kOptionOfItem}, {" errato: ", Quote::kItem}}}},
    {kRepeatedOption, {{{"Opzione ripetuta: ", Quote::kItem}}}},
    {kNoSearchString, {{{"Stringa da cercare mancante"}}}},
    {kSearchFileNotFound, {{{"Non e' stato trovato il file su cui effettuare la ricerca"}}}},
    {kSameFile, {{{"Il file su cui cercare e quello di outfile, devono essere diversi"}}}},
    {kNoOutfile, {{{"Parametri insufficienti. File di out per la copia non specificato."}}}},
    {kCopyPastEnd,
     {{{"Copia interrotta.", Quote::kLineEnd},
       {"L' ultima posizione \xE8 troppo grande per copiare i ", Quote::kCopyLength},
       {" bytes indicati."}}}},
    {kOutfileExists, {{{"File di destinazione gi\xE0 presente: ", Quote::kOutfile}}}},
    {kRangePastFile,
     {{{"Errore nei valori di /S, /E, /C: almeno uno \xE8 pi\xF9 grande del file d'origine."}}}},
};

void WriteQuoted(Console& console, const RunSettings& settings, const ShortText& item,
                 Quote quote) {
  switch (quote) {
    case Quote::kNothing:
      break;
    case Quote::kItem:
      console.Write(item);
      break;
    case Quote::kOptionOfItem:
      console.Write(item.Sub(1, 2));
      break;
    case Quote::kNomefile:
      console.Write(settings.nomefile);
      break;
    case Quote::kShortNomefile:
      console.Write(ShortenPathForDisplay(settings.nomefile, 40));
      break;
    case Quote::kOutfile:
      console.Write(settings.outfile);
      break;
    case Quote::kCopyLength:
      console.Write(FormatThousands(settings.copyLength));
      break;
    case Quote::kLineEnd:
      console.WriteLine();
      break;
  }
}

}  // namespace

void FatalError(Console& console, const RunSettings& settings, const ShortText& item,
                FatalCode code) {
  console.WriteLine();
  for (const FatalText& entry : kFatalTexts) {
    if (entry.code != code) continue;
    for (const Piece& piece : entry.pieces) {
      console.Write(piece.text);
      WriteQuoted(console, settings, item, piece.then);
    }
  }
  console.WriteLine();
  EndProcess(1);
}

}  // namespace vorn
