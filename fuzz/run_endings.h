// How a run may end on the console: the last rows a transcript may show for each way out. A run
// that ends with exit code 1 must end with one of the fatal-error or copy-failure messages (or
// the help screen); one that ends with 0 with the summary, or the list of its hits. Used by the
// fuzz targets and the reliability tests to recognise a run that stopped without saying why.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "front/help.h"
#include "support/scripted_console.h"

namespace vorn::fuzz {

// Rows (or the starts of rows, for messages that quote an item or a name) that may close a run
// which ended with exit code 1.
inline const std::vector<std::string_view>& FailureEndings() {
  static const std::vector<std::string_view> endings = {
      // Fatal errors of the front end and the search.
      "Non \xE8 stato specificato il file su cui effettuare la ricerca.",
      "La posizione del byte di inizio \xE8 maggiore di quello della fine.",
      "Stringa non valida per il file di output : ",
      "Stringa da cercare non valida, in input : ",
      "Troppi parametri o parametro errato: ",
      "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes.",
      "Errore nel caricare il file contenete la stringa da cercare : ",
      "Controllarne gli attributi e l' esistenza.",
      "Errore in lettura dal file: ",
      "Operazione interrotta dall' utente",
      "Valore per l' opzione ",
      "Opzione ripetuta: ",
      "Stringa da cercare mancante",
      "Non e' stato trovato il file su cui effettuare la ricerca",
      "Il file su cui cercare e quello di outfile, devono essere diversi",
      "Parametri insufficienti. File di out per la copia non specificato.",
      "L' ultima posizione \xE8 troppo grande per copiare i ",
      "File di destinazione gi\xE0 presente: ",
      "Errore nei valori di /S, /E, /C: almeno uno \xE8 pi\xF9 grande del file d'origine.",
      // The copy engine's failures.
      "Errore nella lettura dall' origine. Operazione abortita.",
      "Errore nella scrittura della destinazione. Operazione abortita.",
      "Controllare l' esattezza del path e/o del file, e che l' unit\xE0 non sia piena o protetta "
      "da scrittura.",
      "Possibile spazio su disco insufficiente. Operazione abortita.",
      "Operazione interrotta dall' utente.",
      "Errore nell' apertura del file d' origine.",
      "Errore nella chiusura del file di destinazione. Possibile perdita di dati.",
      "Errore nella chiusura del file di Reverse. Operazione abortita.",
      // The help screen of /? ends the run too.
      "Tra apici gli argomenti con spazi: '-\"due parole\"' '/Fx\"00 3B\"'",
  };
  return endings;
}

inline std::vector<std::string> TranscriptRows(std::string_view transcript) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start <= transcript.size()) {
    std::size_t end = transcript.find('\n', start);
    if (end == std::string_view::npos) end = transcript.size();
    rows.emplace_back(transcript.substr(start, end - start));
    start = end + 1;
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// True when the last message of the transcript starts a row with one of endings (the whole row,
// or its start for a message that quotes an item) and nothing follows it. A message longer than a
// row continues on the next: every row it fills before its last is exactly 80 wide. An item is
// quoted as its bytes stand, so one that holds a line feed (an argument such as -"\r\n") goes
// on over the rows after it: a quoting message (its start ends in a blank) may be followed by rows
// that hold no other message and no more than the item's bytes.
inline bool EndsWithOneOf(std::string_view transcript,
                          const std::vector<std::string_view>& endings) {
  std::vector<std::string> rows = TranscriptRows(transcript);
  std::string joined;
  for (std::size_t k = rows.size(); k-- > 0;) {
    joined.insert(0, rows[k]);
    for (std::string_view ending : endings)
      if (joined.compare(0, ending.size(), ending) == 0) return true;
    if (k == 0 || rows[k - 1].size() != 80) break;  // row k does not continue an earlier one
  }
  auto startsAMessage = [&](const std::string& row) {
    for (std::string_view ending : endings)
      if (row.compare(0, ending.size(), ending) == 0) return true;
    return false;
  };
  // What follows the quoting start is the item alone: at most its 255 bytes and the row breaks
  // among them.
  constexpr std::size_t kLargestQuoted = 255 + 255 / 80 + 1;
  std::size_t after = 0;
  for (std::size_t k = rows.size(); k-- > 0;) {
    for (std::string_view ending : endings)
      if (ending.back() == ' ' && rows[k].compare(0, ending.size(), ending) == 0)
        return after + rows[k].size() - ending.size() <= kLargestQuoted;
    if (startsAMessage(rows[k])) return false;
    after += rows[k].size() + 1;
    if (after > kLargestQuoted) return false;
  }
  return false;
}

inline bool EndsAsFailure(std::string_view transcript) {
  return EndsWithOneOf(transcript, FailureEndings());
}

inline bool EndsAsSearchSummary(std::string_view transcript) {
  std::vector<std::string> rows = TranscriptRows(transcript);
  return !rows.empty() && rows.back() == "Operazione di ricerca completata";
}

// The whole output of a run that lists its hits (/L) and completes: one 1-based position per
// row, in plain decimal, or nothing.
inline bool IsHitList(std::string_view transcript) {
  if (!transcript.empty() && transcript.back() != '\n') return false;
  for (const std::string& row : TranscriptRows(transcript)) {
    if (row.empty() || row[0] == '0') return false;
    for (char c : row)
      if (c < '0' || c > '9') return false;
  }
  return true;
}

// The prompt of a run started without arguments, on the row after the help, for the command line.
inline constexpr std::string_view kLinePrompt = "--- Inserire qu\xEC la riga di comando: ";

// What a run started without arguments writes before it reads the command line: the help (its
// pauses take any key), an empty row and the prompt's row.
inline const std::string& HelpAndPrompt() {
  static const std::string text = [] {
    std::string transcript;
    {
      std::unique_ptr<Console> console = MakeScriptedConsole({"xx", {}}, transcript);
      ShowHelp(*console, false);
      console->WriteLine();
      console->Write(kLinePrompt);
      console->WriteLine();
    }
    return transcript;
  }();
  return text;
}

// The whole output of a run started without arguments that lists its hits and completes:
// helpAndPrompt (what it wrote before it read the command line: the help and the prompt's row),
// the typed line's echo (up to 126 characters: one row, or two when the first is full; it names
// /L), then the list as IsHitList takes it, and nothing else.
inline bool IsTypedLineHitList(std::string_view transcript, std::string_view helpAndPrompt) {
  if (!transcript.starts_with(helpAndPrompt)) return false;
  std::string_view rest = transcript.substr(helpAndPrompt.size());
  constexpr std::size_t kLineCapacity = 126;
  std::string echo;
  for (int row = 0; row < 2; ++row) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    for (char c : rest.substr(0, end)) {
      if (static_cast<unsigned char>(c) < 32) return false;
      echo += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    rest.remove_prefix(end + 1);
    if (end != 80) break;  // a full row goes on in the next
  }
  return echo.size() <= kLineCapacity && echo.find("/L") != std::string::npos && IsHitList(rest);
}

}  // namespace vorn::fuzz
