// The fatal-error reporter: the rows of every code, where they start, and the exit code.
#include "run/fatal.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "platform/process.h"
#include "support/scripted_console.h"

namespace vorn::test {
namespace {

// Runs the reporter on a fresh console after `before` has been written, and returns what the
// console shows; the exit code must be 1 whatever the code.
std::string Report(const RunSettings& settings, const ShortText& item, std::uint8_t code,
                   std::string_view before = "") {
  // Declared before the console, so it is destroyed after it: locals go in reverse order.
  std::string transcript;
  std::unique_ptr<Console> console = MakeScriptedConsole({}, transcript);
  // Sets where the cursor stands when the reporter starts: column one for an empty `before`,
  // inside a row for text without a line end.
  console->Write(before);
  // The reporter is expected to leave by throwing ProcessEnd; any other exception passes through
  // and fails the running test.
  try {
    // By number: the codes are the messages' own numbers.
    FatalError(*console, settings, item, static_cast<FatalCode>(code));
    // Reached only if the reporter comes back. The failure isn't fatal, so the transcript is still
    // returned and compared. The code is cast to int because a std::uint8_t would be streamed as a
    // character.
    ADD_FAILURE() << "FatalError " << int(code) << " returned";
  } catch (const ProcessEnd& end) {
    EXPECT_EQ(end.exitCode, 1) << "code " << int(code);
    // The text must reach the user through the console alone, not through the exception as well.
    EXPECT_TRUE(end.errorMessage.empty());
  }
  console->Flush();
  return transcript;
}

TEST(FatalError, EveryCodeWritesItsRowsAfterAnEmptyRow) {
  RunSettings settings;
  // 52 characters, chosen for codes 8 and 9. After the 39 of code 8's opening words the row would
  // take 91 columns, so directories give way to "..." and it takes 79; after the 28 of code 9's it
  // fills exactly 80 and stays whole.
  settings.nomefile = "C:\\ARCHIVIO\\DISCHI\\SETTORI\\VECCHI\\IMMAGINE_DISCO.BIN";
  settings.outfile = "OUT.BIN";
  // Long enough to need two separators: code 21 shows it as 1.234.567.
  settings.copyLength = 1234567;
  const ShortText item = "/Q0";
  struct Case {
    std::uint8_t code;
    std::string rows;
  };
  // Accented letters are single bytes written as hex escapes. Such an escape swallows every hex
  // digit after it, so the character that follows must not be one; here it is a space.
  const Case cases[] = {
      {1, "Non \xE8 stato specificato il file su cui effettuare la ricerca.\n"},
      {2, "La posizione del byte di inizio \xE8 maggiore di quello della fine.\n"},
      {3, "Stringa non valida per il file di output : /Q0\n"},
      {4, "Stringa da cercare non valida, in input : /Q0\n"},
      {5, "Troppi parametri o parametro errato: /Q0\n"},
      {6, "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes.\n"},
      {7, "Errore nel caricare il file contenete la stringa da cercare : /Q0\n"},
      {8,
       "Accesso negato al file in cui cercare: C:\\...\\SETTORI\\VECCHI\\IMMAGINE_DISCO.BIN\n"
       "Controllarne gli attributi e l' esistenza.\n"},
      // 80 characters: the wrap past column 80 ends the row, so the line end adds an empty one.
      {9,
       "Errore in lettura dal file: C:\\ARCHIVIO\\DISCHI\\SETTORI\\VECCHI\\IMMAGINE_DISCO.BIN\n\n"},
      {10, "Operazione interrotta dall' utente\n"},
      {11, "Valore per l' opzione /Q errato: /Q0\n"},
      {12, "Opzione ripetuta: /Q0\n"},
      {13, "Stringa da cercare mancante\n"},
      {15, "Non e' stato trovato il file su cui effettuare la ricerca\n"},
      {16, "Il file su cui cercare e quello di outfile, devono essere diversi\n"},
      {19, "Parametri insufficienti. File di out per la copia non specificato.\n"},
      {21,
       "Copia interrotta.\n"
       "L' ultima posizione \xE8 troppo grande per copiare i 1.234.567 bytes indicati.\n"},
      {22, "File di destinazione gi\xE0 presente: OUT.BIN\n"},
      {23, "Errore nei valori di /S, /E, /C: almeno uno \xE8 pi\xF9 grande del file d'origine.\n"},
  };
  for (const Case& c : cases) {
    // The leading "\n" is the empty row, which the table's rows leave out.
    EXPECT_EQ(Report(settings, item, c.code), "\n" + c.rows) << "code " << int(c.code);
  }
}

TEST(FatalError, StartsOnTheNextRowWhenTheCursorIsInsideARow) {
  RunSettings settings;
  // The one "\n" here only ends the row already begun, so no empty row appears between the two
  // texts.
  EXPECT_EQ(Report(settings, {}, 13, "Copia in corso"),
            "Copia in corso\nStringa da cercare mancante\n");
}

TEST(FatalError, ShortNamesAreQuotedWholeAndOptionItemsByTheirFirstTwoBytes) {
  RunSettings settings;
  settings.nomefile = "DATA.BIN";
  EXPECT_EQ(Report(settings, {}, 8),
            "\nAccesso negato al file in cui cercare: DATA.BIN\n"
            "Controllarne gli attributi e l' esistenza.\n");
  // The option is cut to "/S", while the item after the colon stays whole.
  EXPECT_EQ(Report(settings, "/SIZE", 11), "\nValore per l' opzione /S errato: /SIZE\n");
  settings.copyLength = 5;
  EXPECT_EQ(Report(settings, {}, 21),
            "\nCopia interrotta.\n"
            "L' ultima posizione \xE8 troppo grande per copiare i 5 bytes indicati.\n");
}

}  // namespace
}  // namespace vorn::test
