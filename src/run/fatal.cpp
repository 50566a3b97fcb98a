/*
 * Ends a run that cannot go on, after telling the user why in Italian. FatalError has WriteMessage
 * find the row of the code in a constant table and print its pieces; for what a piece quotes,
 * WriteMessage calls back into WriteQuoted, which takes it from the command item or the run's
 * settings. Control then leaves by an exception, so no caller gets it back.
 */
#include "run/fatal.h"

#include <array>
#include <string_view>

#include "console/console.h"
#include "platform/process.h"
#include "run/message_table.h"
#include "util/format.h"
#include "util/paths.h"

namespace vorn {

namespace {

using enum FatalCode;

// Rows are found by their code, so their order is free. Pieces left out stay empty and print
// nothing. A piece has room for one thing after its text, which is why kSearchFileRefused spends a
// piece with no text on its line break. A hexadecimal escape takes in every hex digit after it: a
// letter from a to f right behind one would need a split literal.
constexpr MessageText<FatalCode> kFatalTexts[] = {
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
  // With no default, a compiler can warn when a new Quote has no case here; without its case it
  // would print nothing.
  switch (quote) {
    case Quote::kNothing:
    case Quote::kLineEnd:  // written by WriteMessage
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
  }
}

}  // namespace

void FatalError(Console& console, const RunSettings& settings, const ShortText& item,
                FatalCode code) {
  // The lambda may capture by reference because WriteMessage calls it only before returning.
  WriteMessage(console, kFatalTexts, code,
               [&](Quote quote) { WriteQuoted(console, settings, item, quote); });
  // Throws ProcessEnd with an empty errorMessage, since the text has already gone to the console.
  // The exit code is 1 whatever the FatalCode.
  EndProcess(1);
}

}  // namespace vorn
