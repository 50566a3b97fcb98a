// Whole runs from parameters to exit code: the road of one run, the fatal errors of the front end
// in their order, the settings echo, the help screen and the typed command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "checked_output.h"
#include "front/driver.h"
#include "front_run.h"
#include "support/faulty_files.h"
#include "support/scripted_console.h"
#include "util/format.h"

namespace vorn::test {
namespace {

// The echo rows a run writes before the search when nothing wraps.
std::string Echo(std::string_view string, std::string_view hex, std::string_view decimal,
                 std::string_view tail) {
  return "\nCerco la stringa -->" + std::string(string) +
         "\nValori ASCII esadecimali : " + std::string(hex) +
         "\nValori ASCII decimali : " + std::string(decimal) + "\n" + std::string(tail);
}

TEST(WholeRun, RoadOfOneRun) {
  TempDrive drive;
  std::string data = Filler(5000);
  for (std::size_t at : {2046u, 2999u, 4499u}) data.replace(at, 3, "ABC");
  drive.WriteFile("DATA.BIN", data);

  const RunResult run = RunIn(drive, {"DATA.BIN", "+OUT.BIN", "-\"ABC\"", "/Q3", "/N10"});

  EXPECT_EQ(run.exitCode, 0);
  const std::string echo = Echo(
      "ABC", "041 042 043 ", "065 066 067 ",
      Rows({"nel file DATA.BIN", "al massimo 3 volte", "a patrire dal byte 1 fino al byte 5.000",
            "scrivendo nel file di destinazione : OUT.BIN", "",
            "10 bytes a partire dalla posizione in cui viene trovata la "
            "stringa.",
            ""}));
  EXPECT_EQ(run.transcript.substr(0, echo.size()), echo);
  std::size_t previous = 0;
  for (const char* hit : {"Stringa trovata n\xB0: *** 1    Posizione del byte *** 2.047\n",
                          "Stringa trovata n\xB0: *** 2    Posizione del byte *** 3.000\n",
                          "Stringa trovata n\xB0: *** 3    Posizione del byte *** 4.500\n"}) {
    const std::size_t at = run.transcript.find(Separator() + "\n" + hit, previous);
    ASSERT_NE(at, std::string::npos) << hit << run.transcript;
    previous = at;
  }
  const std::string summary = Rows({Separator(), "Operazione di ricerca completata"});
  EXPECT_EQ(run.transcript.substr(run.transcript.size() - summary.size()), summary);
  EXPECT_EQ(drive.ReadFile("OUT.BIN"),
            data.substr(2046, 10) + data.substr(2999, 10) + data.substr(4499, 10));
  EXPECT_EQ(drive.ReadFile("DATA.BIN"), data);
}

// The files every error case starts from.
void StandardFiles(TempDrive& drive) {
  drive.WriteFile("DATA.BIN", "xxABCxxxxx");  // 10 bytes
  drive.WriteFile("EMPTY.BIN", "");
  drive.WriteFile("OLD.BIN", "old");
  drive.WriteFile("RO.BIN", "xxABCxxxxx");
  MakeReadOnly(drive, "RO.BIN");
  drive.WriteFile("S.TXT", "ABC");
  drive.WriteFile("RO.TXT", "ABC");
  MakeReadOnly(drive, "RO.TXT");
  drive.WriteFile("ZERO.TXT", "");
  drive.WriteFile("BIG.TXT", std::string(256, 'A'));
  drive.MakeDir("DIR.TXT");
}

struct ErrorCase {
  std::vector<std::string> parameters;
  std::string rows;  // the message rows after the empty row
};

void CheckErrors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    TempDrive drive;
    StandardFiles(drive);
    const RunResult run = RunIn(drive, c.parameters);
    EXPECT_EQ(run.exitCode, 1) << Label(c.parameters);
    EXPECT_EQ(run.transcript, "\n" + c.rows) << Label(c.parameters);
    EXPECT_FALSE(drive.Exists("OUT.BIN")) << Label(c.parameters);
    EXPECT_EQ(drive.ReadFile("DATA.BIN"), "xxABCxxxxx");
    EXPECT_EQ(drive.ReadFile("OLD.BIN"), "old");
  }
}

TEST(WholeRun, EveryFatalErrorOfTheFrontEnd) {
  CheckErrors({
      {{"+OUT.BIN", "-\"A\""},
       Rows({"Non \xE8 stato specificato il file su cui effettuare la ricerca."})},
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/S5", "/E4"},
       Rows({"La posizione del byte di inizio \xE8 maggiore di quello della fine."})},
      {{"DATA.BIN", "+con", "-\"A\""}, Rows({"Stringa non valida per il file di output : +CON"})},
      {{"DATA.BIN", "+OUT.BIN", "-Con"}, Rows({"Stringa da cercare non valida, in input : -CON"})},
      {{"DATA.BIN", "other.bin"}, Rows({"Troppi parametri o parametro errato: OTHER.BIN"})},
      {{"DATA.BIN", "+OUT.BIN", "-missing.txt"},
       Rows({"Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."})},
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/n0"}, Rows({"Valore per l' opzione /N errato: /N0"})},
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/N3", "/N3"}, Rows({"Opzione ripetuta: /N3"})},
      {{"DATA.BIN", "+OUT.BIN"}, Rows({"Stringa da cercare mancante"})},
      {{"MISSING.BIN", "+OUT.BIN", "-\"A\""},
       Rows({"Non e' stato trovato il file su cui effettuare la ricerca"})},
      {{"DATA.BIN", "+data.bin", "-\"A\""},
       Rows({"Il file su cui cercare e quello di outfile, devono essere diversi"})},
      {{"DATA.BIN", "-\"A\""},
       Rows({"Parametri insufficienti. File di out per la copia non specificato."})},
      {{"DATA.BIN", "+old.bin", "-\"A\""}, Rows({"File di destinazione gi\xE0 presente: OLD.BIN"})},
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/E11"},
       Rows(
           {"Errore nei valori di /S, /E, /C: almeno uno \xE8 pi\xF9 grande del file d'origine."})},
  });
}

TEST(WholeRun, ValidationOrderWhereTwoErrorsMeet) {
  const std::string code1 =
      Rows({"Non \xE8 stato specificato il file su cui effettuare la ricerca."});
  const std::string code2 =
      Rows({"La posizione del byte di inizio \xE8 maggiore di quello della fine."});
  const std::string code13 = Rows({"Stringa da cercare mancante"});
  const std::string code15 = Rows({"Non e' stato trovato il file su cui effettuare la ricerca"});
  const std::string code16 =
      Rows({"Il file su cui cercare e quello di outfile, devono essere diversi"});
  const std::string code19 =
      Rows({"Parametri insufficienti. File di out per la copia non specificato."});
  const std::string code22 = Rows({"File di destinazione gi\xE0 presente: OLD.BIN"});
  const std::string code23 =
      Rows({"Errore nei valori di /S, /E, /C: almeno uno \xE8 pi\xF9 grande del file d'origine."});
  CheckErrors({
      {{"/J"}, code13},                                        // nothing given at all
      {{"+OUT.BIN", "/S5"}, code13},                           // string before nomefile
      {{"-\"A\""}, code1},                                     // nomefile before outfile
      {{"MISSING.BIN", "+missing.bin", "-\"A\""}, code16},     // equal names before not found
      {{"MISSING.BIN", "-\"A\""}, code15},                     // not found before no outfile
      {{"MISSING.BIN", "+OUT.BIN", "-\"A\"", "/E5"}, code23},  // with an end: the size decides
      {{"MISSING.BIN", "+OUT.BIN", "-\"A\"", "/C5"}, code23},
      {{"DATA.BIN", "-\"A\"", "/S5", "/E4"}, code2},         // empty range before no outfile
      {{"EMPTY.BIN", "+OUT.BIN", "-\"A\""}, code2},          // an empty file is an empty range
      {{"DATA.BIN", "-\"A\"", "/E99"}, code19},              // no outfile before the size
      {{"DATA.BIN", "+OLD.BIN", "-\"A\"", "/E99"}, code22},  // existing outfile before the size
      {{"RO.BIN", "+OUT.BIN", "-\"A\"", "/E11"}, code23},    // read-only: only the size counts
      // The sum of /S and /C is exact: far beyond the file, not wrapped around.
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/S5", "/C2147483647"}, code23},
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/S2147483647", "/C2147483647"}, code23},
  });
}

// An output file that is the searched file under another name would have the copies appended into
// the very file being searched: refused like equal names.
TEST(WholeRun, OutfileThatIsTheSearchedFileUnderAnotherName) {
  struct Case {
    std::string what;
    std::vector<std::string> parameters;
    std::function<void(TempDrive&)> setup;
  };
  const std::vector<Case> cases = {
      {"hard link",
       {"DATA.BIN", "+LINK.BIN", "-\"ABC\"", "/A"},
       [](TempDrive& d) { link(d.HostPath("DATA.BIN").c_str(), d.HostPath("LINK.BIN").c_str()); }},
      {"symbolic link",
       {"DATA.BIN", "+LINK.BIN", "-\"ABC\"", "/Q"},
       [](TempDrive& d) { symlink("DATA.BIN", d.HostPath("LINK.BIN").c_str()); }},
      {"dot directory", {"DATA.BIN", "+.\\DATA.BIN", "-\"ABC\"", "/A"}, [](TempDrive&) {}},
      {"directory in front",
       {"SUB\\DATA.BIN", "+C:\\SUB\\DATA.BIN", "-\"ABC\"", "/A"},
       [](TempDrive& d) {
         d.MakeDir("SUB");
         std::filesystem::rename(d.HostPath("DATA.BIN"), d.HostPath("SUB/DATA.BIN"));
       }},
      {"other case on the host",
       {"Data.Bin", "+.\\data.BIN", "-\"ABC\"", "/A"},
       [](TempDrive& d) {
         std::filesystem::rename(d.HostPath("DATA.BIN"), d.HostPath("data.bin"));
       }},
      {"parent directory",
       {"SUB\\..\\DATA.BIN", "+DATA.BIN", "-\"ABC\"", "/Q2"},
       [](TempDrive& d) { d.MakeDir("SUB"); }},
  };
  const std::string data = "xxABCxxxxx";
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", data);
    c.setup(drive);
    const RunResult run = RunIn(drive, c.parameters);
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_EQ(run.transcript,
              '\n' + Rows({"Il file su cui cercare e quello di outfile, devono essere diversi"}))
        << c.what;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.Root())) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = entry.path().string().substr(drive.Root().size() + 1);
      EXPECT_EQ(drive.ReadFile(relative), data) << c.what << " " << relative;
    }
  }
}

// The infile is only read, as the searched file is: an outfile that is the infile under any name
// is refused with the same message, and neither file changes.
TEST(WholeRun, OutfileThatIsTheInfile) {
  struct Case {
    std::vector<std::string> parameters;
  };
  const Case cases[] = {
      {{"DATA.BIN", "+KEY.BIN", "-KEY.BIN", "/A"}},
      {{"DATA.BIN", "+key.bin", "-KEY.BIN", "/Q"}},
      {{"DATA.BIN", "+LINK.BIN", "-KEY.BIN", "/A", "/R"}},
      {{"DATA.BIN", "+.\\KEY.BIN", "-key.bin", "/Q2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters[1]);
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xxABCxxABCxx");
    drive.WriteFile("KEY.BIN", "ABC");
    symlink("KEY.BIN", drive.HostPath("LINK.BIN").c_str());
    const RunResult run = RunIn(drive, c.parameters);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.transcript,
              '\n' + Rows({"Il file su cui cercare e quello di outfile, devono essere diversi"}));
    EXPECT_EQ(drive.ReadFile("KEY.BIN"), "ABC");
    EXPECT_EQ(drive.ReadFile("DATA.BIN"), "xxABCxxABCxx");
  }
}

TEST(WholeRun, SameFileCheckWhenANameCannotBeIdentified) {
  struct Case {
    long call;   // which Identify fails
    int status;  // and how
    const char* outfile;
    int exitCode;
  };
  const Case cases[] = {
      {1, EIO, "+LINK.BIN", 1},  // cannot tell: refused
      {2, EIO, "+LINK.BIN", 1},   {2, EIO, "+OUT.BIN", 1},
      {2, EACCES, "+OUT.BIN", 0},  // a name this process cannot reach is no file of its own
      {2, ENOENT, "+OUT.BIN", 0},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xxABCxx");
    link(drive.HostPath("DATA.BIN").c_str(), drive.HostPath("LINK.BIN").c_str());
    FaultyFiles faulty(drive.Files());
    faulty.FailCall(FileOp::kIdentify, c.call, c.status);
    std::string transcript;
    std::unique_ptr<Console> console = MakeScriptedConsole({}, transcript);
    const int exitCode = RunVorn({"DATA.BIN", c.outfile, "-\"ABC\"", "/A"}, *console, faulty);
    const std::string label =
        std::string(c.outfile) + " #" + std::to_string(c.call) + " " + std::to_string(c.status);
    EXPECT_EQ(exitCode, c.exitCode) << label << "\n" << transcript;
    if (c.exitCode == 1) {
      EXPECT_EQ(transcript,
                '\n' + Rows({"Il file su cui cercare e quello di outfile, devono essere diversi"}))
          << label;
    }
    EXPECT_EQ(drive.ReadFile("DATA.BIN"), "xxABCxx") << label;
  }
}

// Descriptors or memory that run out say nothing about a name: a look-up that fails so ends the
// run in the run-time error stop with that errno, never in a message that names another cause
// (the same file, not found); an open that fails so gets the open's own message.
TEST(WholeRun, RunningShortIsNeverAnotherCause) {
  struct Case {
    FileOp op;
    long call;
    int status;
    std::vector<std::string> parameters;
    int exitCode;
    const char* message;  // the transcript's last row, for exit code 1
  };
  const std::vector<std::string> literal = {"DATA.BIN", "+OUT.BIN", "-\"ABC\"", "/A"};
  const std::vector<std::string> fromInfile = {"DATA.BIN", "+OUT.BIN", "-PAT.BIN"};
  const Case cases[] = {
      {FileOp::kIdentify, 1, EMFILE, literal, EMFILE, nullptr},
      {FileOp::kIdentify, 2, ENFILE, literal, ENFILE, nullptr},
      {FileOp::kIdentify, 1, ENOMEM, literal, ENOMEM, nullptr},
      {FileOp::kIdentify, 3, EMFILE, fromInfile, EMFILE,
       nullptr},                                                  // the outfile against the infile
      {FileOp::kFindFirst, 1, EMFILE, literal, EMFILE, nullptr},  // the searched file's size
      {FileOp::kFindFirst, 1, EMFILE, fromInfile, EMFILE, nullptr},  // the infile's size
      {FileOp::kFindFirst, 3, EMFILE, fromInfile, EMFILE, nullptr},  // does the outfile exist?
      {FileOp::kOpen, 1, EMFILE, fromInfile, 1,
       "Errore nel caricare il file contenete la stringa da cercare : -PAT.BIN"},
      {FileOp::kOpen, 2, EMFILE, fromInfile, 1, "Controllarne gli attributi e l' esistenza."},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xxABCxx");
    drive.WriteFile("PAT.BIN", "ABC");
    FaultyFiles faulty(drive.Files());
    faulty.FailCall(c.op, c.call, c.status);
    std::string transcript;
    std::unique_ptr<Console> console = MakeScriptedConsole({}, transcript);
    const int exitCode = RunVorn(c.parameters, *console, faulty);
    const std::string label = Label(c.parameters) + " " + std::string(FileOpName(c.op)) + " #" +
                              std::to_string(c.call) + " " + std::to_string(c.status);
    EXPECT_EQ(exitCode, c.exitCode) << label << "\n" << transcript;
    if (c.message != nullptr) {
      EXPECT_TRUE(transcript.ends_with(std::string(c.message) + "\n")) << label << "\n"
                                                                       << transcript;
    } else {
      EXPECT_EQ(transcript, "") << label;
    }
    EXPECT_EQ(drive.ReadFile("DATA.BIN"), "xxABCxx") << label;
    EXPECT_EQ(drive.ReadFile("PAT.BIN"), "ABC") << label;
    EXPECT_FALSE(drive.Exists("OUT.BIN")) << label;
  }
}

// A name no file can stand behind is no other name of the searched file: what follows is what the
// name itself gives (15 when nothing is found, 23 when a range end meets no size).
TEST(WholeRun, SameFileCheckOnNamesThatReachNoFile) {
  const std::string code15 = Rows({"Non e' stato trovato il file su cui effettuare la ricerca"});
  const std::string code23 =
      Rows({"Errore nei valori di /S, /E, /C: almeno uno \xE8 pi\xF9 grande del file d'origine."});
  CheckErrors({
      // An item that looks like an option holds '/', which no name may.
      {{"/JJ", "+data.bin", "-\"a\""}, code15},
      {{"/JJ", "+data.bin", "-\"a\"", "/E5", "/A"}, code23},
      {{"/JJ", "+data.bin", "-\"a\"", "/C5", "/Q2"}, code23},
      // Without appending, the existing outfile is refused before the range meets the size.
      {{"/JJ", "+data.bin", "-\"a\"", "/C5"},
       Rows({"File di destinazione gi\xE0 presente: DATA.BIN"})},
      {{"/X", "+data.bin", "-\"a\""}, code15},
      {{"/-S", "+data.bin", "-\"a\""}, code15},
      {{"/Z9", "+data.bin", "-\"a\""}, code15},
      {{"/AB", "+data.bin", "-\"a\"", "/A"}, code15},
      // Another drive.
      {{"D:DATA.BIN", "+DATA.BIN", "-\"a\""}, code15},
      {{"DATA.BIN", "+D:DATA.BIN", "-\"ABC\"", "/E12"}, code23},
      // A directory under two names.
      {{"DIR.TXT", "+.\\DIR.TXT", "-\"a\""}, code15},
      {{"dir.txt", "+C:DIR.TXT", "-\"a\"", "/E3"}, code23},
      // Nothing at all under two names.
      {{"MISSING.BIN", "+.\\MISSING.BIN", "-\"a\""}, code15},
  });
}

TEST(WholeRun, AnEqualCopyElsewhereIsAnotherFile) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xxABCxxxxx");
  drive.WriteFile("SUB/DATA.BIN", "old");
  const RunResult run = RunIn(drive, {"DATA.BIN", "+SUB\\DATA.BIN", "-\"ABC\"", "/A", "/N2"});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("SUB/DATA.BIN"), "oldAB");
  EXPECT_EQ(drive.ReadFile("DATA.BIN"), "xxABCxxxxx");
}

// Names are found and created in the spelling typed on the command line.
TEST(WholeRun, TypedSpellingOfNames) {
  TempDrive drive;
  drive.WriteFile("data.bin", "xxABCxx");
  drive.WriteFile("DATA.BIN", "ABC----");
  drive.WriteFile("s.txt", "BC");
  drive.WriteFile("S.TXT", "AB");
  RunResult run = RunIn(drive, {"data.bin", "+Out.Bin", "-s.txt"});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_NE(run.transcript.find("Posizione del byte *** 4\n"), std::string::npos);
  EXPECT_EQ(drive.ReadFile("Out.Bin"), "BCxx");
  EXPECT_FALSE(drive.Exists("OUT.BIN"));

  run = RunIn(drive, {"DATA.BIN", "+SECOND.BIN", "-S.TXT"});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("SECOND.BIN"), "ABC----");
}

// Without /A the copy creates the outfile, emptying it: an outfile whose look-up fails is not
// taken for a new one.
TEST(WholeRun, ExistingOutfileSurvivesAFailedLookUp) {
  TempDrive probe;
  probe.WriteFile("DATA.BIN", "xxABCxx");
  probe.WriteFile("OUT.BIN", "old");
  FaultyFiles counting(probe.Files());
  {
    std::string transcript;
    std::unique_ptr<Console> console = MakeScriptedConsole({}, transcript);
    ASSERT_EQ(RunVorn({"DATA.BIN", "+OUT.BIN", "-\"ABC\""}, *console, counting), 1);
  }
  ASSERT_GE(counting.Calls(FileOp::kFindFirst), 2);
  for (long n = 1; n <= counting.Calls(FileOp::kFindFirst); ++n) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xxABCxx");
    drive.WriteFile("OUT.BIN", "old");
    FaultyFiles faulty(drive.Files());
    faulty.FailCall(FileOp::kFindFirst, n, EIO);
    std::string transcript;
    std::unique_ptr<Console> console = MakeScriptedConsole({}, transcript);
    EXPECT_EQ(RunVorn({"DATA.BIN", "+OUT.BIN", "-\"ABC\""}, *console, faulty), 1) << n;
    EXPECT_EQ(drive.ReadFile("OUT.BIN"), "old") << "FindFirst #" << n << "\n" << transcript;
  }

  // A drive that does not exist holds no file: the run goes on to the copy, which cannot create
  // it there.
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xxABCxx");
  const RunResult run = RunIn(drive, {"DATA.BIN", "+D:OUT.BIN", "-\"ABC\""});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.transcript.find("Posizione del byte *** 3\n"), std::string::npos) << run.transcript;
}

TEST(WholeRun, InfileSizesAndAccess) {
  const std::string code6 =
      Rows({"Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."});
  CheckErrors({
      {{"DATA.BIN", "+OUT.BIN", "-ZERO.TXT"}, code6},
      {{"DATA.BIN", "+OUT.BIN", "-BIG.TXT"}, code6},
      {{"DATA.BIN", "+OUT.BIN", "-DIR.TXT"}, code6},
      {{"DATA.BIN", "+OUT.BIN", "-S?TXT"}, code6},
      {{"DATA.BIN", "+OUT.BIN", "-S.TXT."}, code6},
  });
}

struct FileStamp {
  std::string bytes;
  mode_t mode = 0;
  timespec modified{};
  timespec changed{};
};

FileStamp Stamp(const TempDrive& drive, std::string_view relative) {
  struct stat info {};
  EXPECT_EQ(stat(drive.HostPath(relative).c_str(), &info), 0) << relative;
  return {drive.ReadFile(relative), info.st_mode, info.st_mtim, info.st_ctim};
}

void ExpectUnchanged(const FileStamp& before, const FileStamp& after, std::string_view what) {
  EXPECT_EQ(after.bytes, before.bytes) << what;
  EXPECT_EQ(after.mode, before.mode) << what;
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << what;
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << what;
  EXPECT_EQ(after.changed.tv_sec, before.changed.tv_sec) << what;
  EXPECT_EQ(after.changed.tv_nsec, before.changed.tv_nsec) << what;
}

// The searched file and the infile are only read: read-only ones serve like any other, and
// neither their bytes nor their protection nor their times change.
TEST(WholeRun, ReadOnlyNomefileAndInfileAreOnlyRead) {
  for (bool reverse : {false, true}) {
    TempDrive drive;
    drive.WriteFile("RO.BIN", "xxABCxxABCx");
    drive.WriteFile("RO.TXT", "ABC");
    MakeReadOnly(drive, "RO.BIN");
    chmod(drive.HostPath("RO.TXT").c_str(), 0400);
    const FileStamp searched = Stamp(drive, "RO.BIN");
    const FileStamp infile = Stamp(drive, "RO.TXT");
    std::vector<std::string> parameters = {"ro.bin", "+OUT.BIN", "-ro.txt", "/Q", "/N4"};
    if (reverse) parameters.push_back("/R");
    const RunResult run = RunIn(drive, parameters);
    EXPECT_EQ(run.exitCode, 0) << run.transcript;
    EXPECT_NE(run.transcript.find("Posizione del byte *** 8\n"), std::string::npos);
    EXPECT_EQ(drive.ReadFile("OUT.BIN"), "ABCxABCx");
    ExpectUnchanged(searched, Stamp(drive, "RO.BIN"), Label(parameters) + " nomefile");
    ExpectUnchanged(infile, Stamp(drive, "RO.TXT"), Label(parameters) + " infile");
  }
}

// A file that cannot be opened for reading still ends the run with its code: the first open of a
// run is the infile's when there is one, else the searched file's.
TEST(WholeRun, UnreadableNomefileOrInfile) {
  struct Case {
    std::vector<std::string> parameters;
    std::string rows;
  };
  const std::vector<Case> cases = {
      {{"DATA.BIN", "+OUT.BIN", "-\"A\""},
       Rows({"Accesso negato al file in cui cercare: DATA.BIN",
             "Controllarne gli attributi e l' esistenza."})},
      {{"DATA.BIN", "+OUT.BIN", "-s.txt"},
       Rows({"Errore nel caricare il file contenete la stringa da cercare : -S.TXT"})},
  };
  for (const Case& c : cases) {
    for (int status : {EACCES, EIO}) {
      TempDrive drive;
      StandardFiles(drive);
      FaultyFiles faulty(drive.Files());
      faulty.FailCall(FileOp::kOpen, 1, status);
      std::string transcript;
      std::unique_ptr<Console> console = MakeScriptedConsole({}, transcript);
      EXPECT_EQ(RunVorn(c.parameters, *console, faulty), 1) << Label(c.parameters) << status;
      EXPECT_EQ(transcript, "\n" + c.rows) << Label(c.parameters) << status;
      EXPECT_FALSE(drive.Exists("OUT.BIN"));
    }
  }
}

TEST(WholeRun, InfileBytesAreTakenWholeAndKeepTheirCase) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "ABC abc x");
  drive.WriteFile("TESTO.TXT", "abc");
  // /I is switched off again after the infile is read: the search respects case.
  RunResult run = RunIn(drive, {"DATA.BIN", "+OUT.BIN", "/I", "-testo.txt", "/-I", "/N3"});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_NE(run.transcript.find("\nCerco la stringa -->abc\n"), std::string::npos);
  EXPECT_NE(run.transcript.find("Posizione del byte *** 5\n"), std::string::npos);
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), "abc");
}

// With /I the string is shown as the search compares it, folded, and a letter typed in lower case
// finds both of its cases.
TEST(WholeRun, IgnoreCaseEchoesTheFoldedStringAndFindsBothCases) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xAbC\xE8 abc\xE8");
  for (const char* typed : {"-\"aBc\xE8\"", "-\"abc\xE8\""}) {
    drive.WriteFile("OUT.BIN", "");
    RunResult run = RunIn(drive, {"DATA.BIN", "+OUT.BIN", typed, "/I", "/Q", "/N3", "/A"});
    SCOPED_TRACE(run.transcript);
    EXPECT_EQ(run.exitCode, 0);
    const std::string echo = Echo("ABC\xE8", "041 042 043 E8 ", "065 066 067 232 ", "");
    EXPECT_EQ(run.transcript.substr(0, echo.size()), echo);
    EXPECT_EQ(drive.ReadFile("OUT.BIN"), "AbCabc");
  }
}

TEST(WholeRun, EchoOfA255ByteStringWrapsItsValueRows) {
  TempDrive drive;
  std::string bytes;
  for (int value = 0; value < 255; ++value) bytes += static_cast<char>(value);
  drive.WriteFile("S.BIN", bytes);
  drive.WriteFile("DATA.BIN", "--" + bytes + "--");

  const RunResult run = RunIn(drive, {"DATA.BIN", "+OUT.BIN", "-S.BIN"});

  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  // The string row wraps past column 80 like any text; the bytes go out raw.
  std::string expected = '\n' + Wrapped("Cerco la stringa -->" + bytes);
  expected += Rows({
      "Valori ASCII esadecimali : 000 001 002 003 004 005 006 007 008 009 0A 0B 0C 0D ",
      "0E 0F 010 011 012 013 014 015 016 017 018 019 01A 01B 01C 01D 01E 01F 020 021 ",
      "022 023 024 025 026 027 028 029 02A 02B 02C 02D 02E 02F 030 031 032 033 034 035 ",
      "036 037 038 039 03A 03B 03C 03D 03E 03F 040 041 042 043 044 045 046 047 048 049 ",
      "04A 04B 04C 04D 04E 04F 050 051 052 053 054 055 056 057 058 059 05A 05B 05C 05D ",
      "05E 05F 060 061 062 063 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 ",
      "76 77 78 79 7A 7B 7C 7D 7E 7F 80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F ",
      "90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 ",
      "AA AB AC AD AE AF B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF C0 C1 C2 C3 ",
      "C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF D0 D1 D2 D3 D4 D5 D6 D7 D8 D9 DA DB DC DD ",
      "DE DF E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF F0 F1 F2 F3 F4 F5 F6 F7 ",
      "F8 F9 FA FB FC FD FE ",
      "Valori ASCII decimali : 000 001 002 003 004 005 006 007 008 009 010 011 012 013 ",
      "014 015 016 017 018 019 020 021 022 023 024 025 026 027 028 029 030 031 032 033 ",
      "034 035 036 037 038 039 040 041 042 043 044 045 046 047 048 049 050 051 052 053 ",
      "054 055 056 057 058 059 060 061 062 063 064 065 066 067 068 069 070 071 072 073 ",
      "074 075 076 077 078 079 080 081 082 083 084 085 086 087 088 089 090 091 092 093 ",
      "094 095 096 097 098 099 100 101 102 103 104 105 106 107 108 109 110 111 112 113 ",
      "114 115 116 117 118 119 120 121 122 123 124 125 126 127 128 129 130 131 132 133 ",
      "134 135 136 137 138 139 140 141 142 143 144 145 146 147 148 149 150 151 152 153 ",
      "154 155 156 157 158 159 160 161 162 163 164 165 166 167 168 169 170 171 172 173 ",
      "174 175 176 177 178 179 180 181 182 183 184 185 186 187 188 189 190 191 192 193 ",
      "194 195 196 197 198 199 200 201 202 203 204 205 206 207 208 209 210 211 212 213 ",
      "214 215 216 217 218 219 220 221 222 223 224 225 226 227 228 229 230 231 232 233 ",
      "234 235 236 237 238 239 240 241 242 243 244 245 246 247 248 249 250 251 252 253 ",
      "254 ",
      "nel file DATA.BIN",
      "al massimo 1 volte",
      "a patrire dal byte 1 fino al byte 259",
      "scrivendo nel file di destinazione : OUT.BIN",
      "",
      "",
  });
  EXPECT_EQ(run.transcript.substr(0, expected.size()), expected);
  EXPECT_NE(run.transcript.find("Posizione del byte *** 3\n"), std::string::npos);
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), bytes + "--");
}

TEST(WholeRun, EchoOfFlagsRangeAndNames) {
  struct Case {
    std::vector<std::string> options;
    std::string echo;  // the rows from "nel file" on
  };
  const std::string tail = "scrivendo nel file di destinazione : OUT.BIN";
  const std::vector<Case> cases = {
      // /J without a "?" in the string is switched off.
      {{"-\"aBc\"", "/J", "/I", "/R"},
       Rows({"nel file DATA.BIN", "al massimo 1 volte", "a patrire dal byte 1 fino al byte 2.500",
             tail, "    [ricerca inversa]    [ignora maiuscole/minuscole]", ""})},
      {{"-\"a?c\"", "/J", "/Q", "/S5", "/E5"},
       Rows({"nel file DATA.BIN", "al massimo 2.147.483.647 volte",
             "a patrire dal byte 5 fino al byte 5", tail, "    [jolly attivato]", ""})},
      {{"-\"a?c\"", "/S5", "/C3", "/N1200"},
       Rows({"nel file DATA.BIN", "al massimo 1 volte", "a patrire dal byte 5 fino al byte 7", tail,
             "", "1.200 bytes a partire dalla posizione in cui viene trovata la stringa.", ""})},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", Filler(2500));
    std::vector<std::string> parameters = {"DATA.BIN", "+OUT.BIN"};
    parameters.insert(parameters.end(), c.options.begin(), c.options.end());
    const RunResult run = RunIn(drive, parameters);
    EXPECT_EQ(run.exitCode, 0) << Label(parameters) << run.transcript;
    const std::size_t at = run.transcript.find("nel file ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(run.transcript.substr(at, c.echo.size()), c.echo) << Label(parameters);
  }
}

TEST(WholeRun, EchoShortensLongNames) {
  TempDrive drive;
  const std::string directory = "ARCHIVIO/DISCHI/SETTORI/VECCHI/ANNO_DUEMILAVENTISEI/";
  drive.WriteFile(directory + "IMMAGINE_DEL_DISCO_PRINCIPALE.BIN", "xABCx");
  const RunResult run =
      RunIn(drive, {"C:\\ARCHIVIO\\DISCHI\\SETTORI\\VECCHI\\ANNO_DUEMILAVENTISEI\\"
                    "IMMAGINE_DEL_DISCO_PRINCIPALE.BIN",
                    "+C:\\ARCHIVIO\\DISCHI\\SETTORI\\VECCHI\\ANNO_DUEMILAVENTISEI\\COPIE.BIN",
                    "-\"ABC\""});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_NE(run.transcript.find(
                Rows({"nel file C:\\...\\VECCHI\\ANNO_DUEMILAVENTISEI\\IMMAGINE_DEL_DISCO_"
                      "PRINCIPALE.BIN",
                      "al massimo 1 volte", "a patrire dal byte 1 fino al byte 5",
                      "scrivendo nel file di destinazione : C:\\...\\ANNO_DUEMILAVENTISEI\\"
                      "COPIE.BIN"})),
            std::string::npos)
      << run.transcript;
  EXPECT_EQ(drive.ReadFile(directory + "COPIE.BIN"), "ABCx");
}

TEST(WholeRun, MoreThanOneHitAppendsWhateverAppendSaid) {
  struct Case {
    std::vector<std::string> options;
    int exitCode;
    std::string outfile;
  };
  const std::vector<Case> cases = {
      {{"/Q2"}, 0, "oldAB1AB2"},
      {{"/Q", "/-A"}, 0, "oldAB1AB2AB3"},
      {{"/-A", "/Q2"}, 0, "oldAB1AB2"},
      {{"/A"}, 0, "oldAB1"},
      {{"/Q1"}, 1, "old"},
      {{}, 1, "old"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xAB1xAB2xAB3x");
    drive.WriteFile("OUT.BIN", "old");
    std::vector<std::string> parameters = {"DATA.BIN", "+OUT.BIN", "-\"AB\"", "/N3"};
    parameters.insert(parameters.end(), c.options.begin(), c.options.end());
    const RunResult run = RunIn(drive, parameters);
    EXPECT_EQ(run.exitCode, c.exitCode) << Label(parameters) << run.transcript;
    EXPECT_EQ(drive.ReadFile("OUT.BIN"), c.outfile) << Label(parameters);
  }
}

TEST(WholeRun, ByteRangeBoundsTheSearch) {
  struct Case {
    std::vector<std::string> options;
    std::string outfile;
  };
  const std::vector<Case> cases = {
      {{"/S5", "/E5"}, "5"},          // one byte
      {{"/S5", "/C3", "/Q"}, "567"},  // bytes 5, 6 and 7
      {{"/S3", "/E4", "/Q"}, "34"},
      {{"/C2", "/S9", "/Q"}, "9A"},  // the count runs from the last /S
      {{"/E9", "/C2", "/S8", "/Q"}, "89"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "123456789AB");
    std::vector<std::string> parameters = {"DATA.BIN", "+OUT.BIN", "-\"?\"", "/J", "/N1"};
    parameters.insert(parameters.end(), c.options.begin(), c.options.end());
    const RunResult run = RunIn(drive, parameters);
    EXPECT_EQ(run.exitCode, 0) << Label(parameters) << run.transcript;
    EXPECT_EQ(drive.ReadFile("OUT.BIN"), c.outfile) << Label(parameters);
  }
}

TEST(WholeRun, CopyPrefixCarriesDirectionAppendAndLength) {
  struct Case {
    bool reverse;
    bool append;
    std::int64_t copyLength;  // -1: to the end of the file
    const char* prefix;
  };
  const Case cases[] = {
      {true, true, 10, "DATA.BIN OUT.BIN/R/A/C10"},
      {false, false, -1, "DATA.BIN OUT.BIN"},
      {false, true, -1, "DATA.BIN OUT.BIN/A"},
      {true, false, 2147483647, "DATA.BIN OUT.BIN/R/C2147483647"},
      {false, false, 3221225472, "DATA.BIN OUT.BIN/C3221225472"},
      {false, true, 9223372036854775807, "DATA.BIN OUT.BIN/A/C9223372036854775807"},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    settings.nomefile = "DATA.BIN";
    settings.outfile = "OUT.BIN";
    settings.reverse = c.reverse;
    settings.append = c.append;
    settings.copyLength = c.copyLength;
    settings.copyToEnd = c.copyLength == -1;
    EXPECT_EQ(BuildCopyPrefix(settings).str(), c.prefix);
  }

  // Backwards, the hits come from the end and each copy is appended in file order.
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xAB1xAB2xAB3x");
  const RunResult run = RunIn(drive, {"DATA.BIN", "+OUT.BIN", "-\"AB\"", "/R", "/Q3", "/N3"});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), "AB3AB2AB1");
  EXPECT_NE(run.transcript.find("    [ricerca inversa]\n"), std::string::npos);
}

// Positions past 2 GiB: the range sum and the echo in 64 bits, on a sparse file.
TEST(WholeRun, RangeBeyondTwoGibibytes) {
  TempDrive drive;
  const std::int64_t size = 2147485000;
  {
    std::ofstream out(drive.HostPath("BIG.BIN"), std::ios::binary);
    out.seekp(2147484000);
    out.write("ABC", 3);
  }
  std::filesystem::resize_file(drive.HostPath("BIG.BIN"), size);
  const RunResult run =
      RunIn(drive, {"BIG.BIN", "+OUT.BIN", "-\"ABC\"", "/S2147483000", "/C2000", "/N3"});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_NE(run.transcript.find("a patrire dal byte 2.147.483.000 fino al byte 2.147.484.999\n"),
            std::string::npos)
      << run.transcript;
  EXPECT_NE(run.transcript.find("Posizione del byte *** 2.147.484.001\n"), std::string::npos);
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), "ABC");
}

// A sparse file of size bytes holding each text at its 0-based offset.
void WriteSparse(const TempDrive& drive, std::string_view name, std::int64_t size,
                 const std::vector<std::pair<std::int64_t, std::string>>& texts) {
  {
    std::ofstream out(drive.HostPath(name), std::ios::binary);
    for (const auto& [at, text] : texts) {
      out.seekp(at);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
  }
  std::filesystem::resize_file(drive.HostPath(name), static_cast<std::uintmax_t>(size));
}

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// Positions typed beyond 4 GiB, where a 32-bit reading of /S, /E or /C would start elsewhere.
TEST(WholeRun, PositionsTypedBeyondFourGibibytes) {
  TempDrive drive;
  const std::int64_t needle = 4 * kGiB + 1000;  // 0-based
  WriteSparse(drive, "BIG.BIN", 5 * kGiB, {{needle, "NEEDLE0123456789"}, {1000, "NEEDLE-low"}});
  struct Case {
    std::vector<std::string> options;
    std::string range;  // the echo row of the range
  };
  const std::vector<Case> cases = {
      {{"/S4294967297", "/C4000"}, "a patrire dal byte 4.294.967.297 fino al byte 4.294.971.296"},
      {{"/S4294967297", "/E4294971296", "/R"},
       "a patrire dal byte 4.294.967.297 fino al byte 4.294.971.296"},
      {{"/S4294968297", "/E4294968306"},
       "a patrire dal byte 4.294.968.297 fino al byte 4.294.968.306"},
  };
  for (const Case& c : cases) {
    drive.WriteFile("OUT.BIN", "");
    std::vector<std::string> parameters = {"BIG.BIN", "+OUT.BIN", "-\"NEEDLE\"", "/N10", "/A"};
    parameters.insert(parameters.end(), c.options.begin(), c.options.end());
    const RunResult run = RunIn(drive, parameters);
    EXPECT_EQ(run.exitCode, 0) << Label(parameters) << run.transcript;
    EXPECT_NE(run.transcript.find("\n" + c.range + "\n"), std::string::npos)
        << Label(parameters) << run.transcript;
    EXPECT_NE(run.transcript.find("Posizione del byte *** 4.294.968.297\n"), std::string::npos)
        << Label(parameters);
    EXPECT_EQ(drive.ReadFile("OUT.BIN"), "NEEDLE0123") << Label(parameters);
  }
  // Past the end of the file: the range is empty, or passes the end.
  RunResult run = RunIn(drive, {"BIG.BIN", "+OUT2.BIN", "-\"NEEDLE\"", "/S40000000000"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.transcript,
            "\nLa posizione del byte di inizio \xE8 maggiore di quello della fine.\n");
  run = RunIn(drive, {"BIG.BIN", "+OUT2.BIN", "-\"NEEDLE\"", "/S4294967297", "/C1073741825"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.transcript,
            "\nErrore nei valori di /S, /E, /C: almeno uno \xE8 pi\xF9 grande del file "
            "d'origine.\n");
}

// A copy of 3 GiB from a hit: the bytes on both sides of 2 GiB and at the end of the copy are the
// source's.
TEST(WholeRun, CopyOfThreeGibibytes) {
  TempDrive drive;
  const std::int64_t length = 3 * kGiB;
  const std::int64_t hit = 100;  // 0-based
  WriteSparse(drive, "SRC.BIN", hit + length + 4096,
              {{hit, "START"},
               {hit + 2 * kGiB - 3, "ACROSS"},
               {hit + length - 3, "END"},
               {hit + length, "BEYOND"}});
  // The output is compared as it is written and not kept: gigabytes on the disk in every build
  // would make each run of the suite write them.
  CheckedOutput output(drive.Files(), "OUT.BIN",
                       {{0, "START"}, {2 * kGiB - 3, "ACROSS"}, {length - 3, "END"}});
  output.Keep(0, 8);
  output.Keep(2 * kGiB - 4, 8);
  output.Keep(length - 4, 8);
  RunResult run;
  std::unique_ptr<Console> console = MakeScriptedConsole({}, run.transcript);
  run.exitCode = RunVorn({"SRC.BIN", "+OUT.BIN", "-\"START\"", "/N3221225472"}, *console, output);
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_NE(
      run.transcript.find(
          "\n3.221.225.472 bytes a partire dalla posizione in cui viene trovata la stringa.\n"),
      std::string::npos)
      << run.transcript;
  ASSERT_TRUE(output.Opened());
  EXPECT_TRUE(std::filesystem::exists(drive.HostPath("OUT.BIN")));
  EXPECT_EQ(output.Size(), length);
  EXPECT_EQ(output.Mismatches(), 0) << "first at " << output.FirstMismatch();
  EXPECT_EQ(output.BytesKept(0), std::string("START\0\0\0", 8));
  EXPECT_EQ(output.BytesKept(2 * kGiB - 4), std::string("\0ACROSS\0", 8));
  EXPECT_EQ(output.BytesKept(length - 4), std::string("\0END", 4));
}

// The layer that checks an output without keeping it finds what differs from its image: a stray
// byte among the zeros, a marker's byte changed.
TEST(CheckedOutputLayer, FindsWhatDiffers) {
  TempDrive drive;
  struct Case {
    std::string written;
    std::int64_t mismatches;
    std::int64_t first;
  };
  const std::string good = std::string(70000, '\0') + "MARK" + std::string(10, '\0');
  std::string stray = good;
  stray[65537] = 'x';
  std::string changed = good;
  changed[70002] = 'Q';
  for (const Case& c : {Case{good, 0, -1}, Case{stray, 1, 65537}, Case{changed, 1, 70002}}) {
    CheckedOutput output(drive.Files(), "OUT.BIN", {{70000, "MARK"}});
    output.Keep(69998, 8);
    FileHandle handle;
    ASSERT_EQ(output.OpenOrCreate(ShortText("OUT.BIN"), handle), 0);
    std::int64_t moved = 0;
    // In two writes, the second starting inside the marker.
    ASSERT_EQ(output.Write(handle, c.written.data(), 70001, moved), 0);
    ASSERT_EQ(output.Write(handle, c.written.data() + 70001,
                           static_cast<std::int64_t>(c.written.size()) - 70001, moved),
              0);
    ASSERT_EQ(output.Close(handle), 0);
    EXPECT_EQ(output.Mismatches(), c.mismatches);
    EXPECT_EQ(output.FirstMismatch(), c.first);
    EXPECT_EQ(output.Size(), 70014);
    EXPECT_EQ(output.BytesKept(69998), c.written.substr(69998, 8));
    EXPECT_EQ(std::filesystem::file_size(drive.HostPath("OUT.BIN")), 0u);
  }
}

// Ranges and copies whose sums would pass the largest position pass the end of every file; they
// end with the errors of a range or a copy past the end, computed without overflow.
TEST(WholeRun, SumsPastTheLargestPosition) {
  const std::string code22 = Rows({"File di destinazione gi\xE0 presente: OLD.BIN"});
  const std::string code23 =
      Rows({"Errore nei valori di /S, /E, /C: almeno uno \xE8 pi\xF9 grande del file d'origine."});
  const std::string code2 =
      Rows({"La posizione del byte di inizio \xE8 maggiore di quello della fine."});
  CheckErrors({
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/S9223372036854775807", "/C9223372036854775807"},
       code23},
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/S2", "/C9223372036854775807"}, code23},
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/S1", "/C9223372036854775807"}, code23},
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/E9223372036854775807"}, code23},
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/S9223372036854775807"}, code2},
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/S9223372036854775807", "/E9223372036854775807"},
       code23},
      {{"DATA.BIN", "+OLD.BIN", "-\"A\"", "/S5", "/C9223372036854775807"}, code22},
      {{"MISSING.BIN", "+OUT.BIN", "-\"A\"", "/S5", "/C9223372036854775807"}, code23},
  });

  // The copy of a hit: hitPos - 1 + /N passes the largest position.
  for (const char* length : {"/N9223372036854775807", "/N9223372036854775806", "/N9"}) {
    for (bool reverse : {false, true}) {
      TempDrive drive;
      drive.WriteFile("DATA.BIN", "xxABCxxxxx");
      std::vector<std::string> parameters = {"DATA.BIN", "+OUT.BIN", "-\"ABC\"", length};
      if (reverse) parameters.push_back("/R");
      const RunResult run = RunIn(drive, parameters);
      EXPECT_EQ(run.exitCode, 1) << Label(parameters);
      const std::string shown = FormatThousands(std::stoll(std::string(length + 2))).str();
      // With a long number the row is longer than the console: it wraps.
      const std::string tail = "\nCopia interrotta.\n" +
                               Wrapped("L' ultima posizione \xE8 troppo grande per copiare i " +
                                       shown + " bytes indicati.");
      ASSERT_GE(run.transcript.size(), tail.size()) << Label(parameters);
      EXPECT_EQ(run.transcript.substr(run.transcript.size() - tail.size()), tail)
          << Label(parameters) << run.transcript;
      EXPECT_FALSE(drive.Exists("OUT.BIN")) << Label(parameters);
    }
  }
  // A copy that ends exactly at the last byte of the file is made.
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xxABCxxxxx");
  const RunResult run = RunIn(drive, {"DATA.BIN", "+OUT.BIN", "-\"ABC\"", "/N8"});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), "ABCxxxxx");
}

// The fatal errors the search raises, seen in whole runs.
TEST(WholeRun, SearchEndsThroughFatalError) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xxxxABC");
  RunResult run = RunIn(drive, {"DATA.BIN", "+OUT.BIN", "-\"ABC\"", "/N1000"});
  EXPECT_EQ(run.exitCode, 1);
  const std::string tooLong =
      Rows({"", "Copia interrotta.",
            "L' ultima posizione \xE8 troppo grande per copiare i 1.000 bytes indicati."});
  ASSERT_GE(run.transcript.size(), tooLong.size());
  EXPECT_EQ(run.transcript.substr(run.transcript.size() - tooLong.size()), tooLong);
  EXPECT_FALSE(drive.Exists("OUT.BIN"));

  run = RunIn(drive, {"DATA.BIN", "+OUT.BIN", "-\"ABC\"", "/P"}, KeyScript{"\x1b", {}});
  EXPECT_EQ(run.exitCode, 1);
  const std::string interrupted = Rows({"Operazione interrotta dall' utente"});
  EXPECT_EQ(run.transcript.substr(run.transcript.size() - interrupted.size()), interrupted);
  EXPECT_FALSE(drive.Exists("OUT.BIN"));
}

// A name cut at the capacity of a text would name another file.
TEST(WholeRun, TooLongForTheCommandTexts) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xxABCxxxxx");
  const std::string longName(256, 'o');
  RunResult run = RunIn(drive, {"DATA.BIN", "+" + longName, "-\"ABC\""});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.transcript,
            '\n' + Wrapped("Troppi parametri o parametro errato: +" + std::string(254, 'O')));

  // Both names fit on their own, but a copy request would not hold them with its position.
  const std::string dir(100, 'd');
  drive.WriteFile(dir + "/DATA.BIN", "xxABCxxxxx");
  const std::string out = dir + "\\" + std::string(100, 'o');
  run = RunIn(drive, {dir + "\\DATA.BIN", "+" + out, "-\"ABC\""});
  EXPECT_EQ(run.exitCode, 1);
  const std::string upper = "+" + std::string(100, 'D') + "\\" + std::string(100, 'O');
  EXPECT_EQ(run.transcript, '\n' + Wrapped("Stringa non valida per il file di output : " + upper));
  EXPECT_FALSE(drive.Exists(dir + "/" + std::string(100, 'o')));
}

// The copy request of the hit at 10 in a file of 12 bytes: "DATA.BIN", a blank, the outfile,
// "/I10". It holds 255 bytes whole, and the run copies from it; one byte more is refused.
TEST(WholeRun, CopyRequestOfExactlyItsCapacity) {
  struct Case {
    std::size_t requestSize;
    int exitCode;
  } cases[] = {{255, 0}, {256, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestSize);
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xxxxxxxxxABC");
    const std::string out(c.requestSize - std::string_view("DATA.BIN /I10").size(), 'o');
    RunResult run = RunIn(drive, {"DATA.BIN", "+" + out, "-\"ABC\""});
    ASSERT_EQ(run.exitCode, c.exitCode) << run.transcript;
    if (c.exitCode == 0) {
      EXPECT_EQ(drive.ReadFile(out), "ABC");
    } else {
      EXPECT_EQ(run.transcript, '\n' + Wrapped("Stringa non valida per il file di output : +" +
                                               std::string(out.size(), 'O')));
      EXPECT_FALSE(drive.Exists(out));
    }
  }
}

TEST(WholeRun, HelpForTheQuestionItem) {
  struct Case {
    std::vector<std::string> parameters;
    std::string after;  // what follows the help screen
    int exitCode;
  };
  const std::vector<Case> cases = {
      {{"/?"}, "", 1},
      {{"DATA.BIN", "+OUT.BIN", "-\"A\"", "/?"}, "", 1},
      {{"DATA.BIN/I/?/Q0"}, "", 1},  // items after it are not read
      {{"--help"}, "", 1},           // alone, it asks for the help
      {{"/?", "--help"}, "", 1},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xAx");
    // The pause takes any key and only one: the rest of the script stays unread.
    const RunResult run = RunIn(drive, c.parameters, KeyScript{"q", {}});
    EXPECT_EQ(run.exitCode, c.exitCode) << Label(c.parameters);
    EXPECT_EQ(run.transcript, HelpScreen() + c.after) << Label(c.parameters);
    EXPECT_FALSE(drive.Exists("OUT.BIN"));
  }
  // An item before it can end the run first.
  TempDrive drive;
  RunResult run = RunIn(drive, {"/Q0", "/?"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.transcript, "\nValore per l' opzione /Q errato: /Q0\n");

  // Beside another parameter --help is an item like any other: a "-" item naming an infile.
  const std::string code6 =
      "\nIl file contenete la stringa da cercare deve occupare tra 1 e 255 bytes.\n";
  for (const std::vector<std::string>& parameters :
       {std::vector<std::string>{"--help", "/?"}, {"DATA.BIN", "--help"}, {"--help/Q"}}) {
    run = RunIn(drive, parameters);
    EXPECT_EQ(run.exitCode, 1) << Label(parameters);
    EXPECT_EQ(run.transcript, code6) << Label(parameters);
  }
  drive.WriteFile("-HELP", "Ax");
  drive.WriteFile("DATA.BIN", "xxAxx");
  run = RunIn(drive, {"DATA.BIN", "+OUT.BIN", "--help"});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), "Axx");
}

TEST(WholeRun, TypedCommandLineAfterTheHelp) {
  const std::string prompt = HelpScreen() + "\n--- Inserire qu\xEC la riga di comando: \n";
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xxAbxx");
  // Esc at the pauses only goes on; the line keeps the case of its search string.
  RunResult run = RunIn(drive, {},
                        KeyScript{"\x1b\x1b"
                                  "data.bin +out.bin /-j -\"Ab\"\r",
                                  {}});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  const std::string start =
      prompt + "data.bin +out.bin /-j -\"Ab\"\n" +
      Echo("Ab", "041 062 ", "065 098 ",
           Rows({"nel file DATA.BIN", "al massimo 1 volte", "a patrire dal byte 1 fino al byte 6",
                 "scrivendo nel file di destinazione : OUT.BIN", "", ""}));
  EXPECT_EQ(run.transcript.substr(0, start.size()), start);
  // Created with the spelling typed, found whatever the case.
  EXPECT_EQ(drive.ReadFile("out.bin"), "Abxx");

  // The help asked for on the typed line follows it, and ends the run.
  run = RunIn(drive, {}, KeyScript{"xx/?\ryy", {}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.transcript, prompt + "/?\n" + HelpScreen());

  // An empty line leaves every setting as it was: no search string.
  run = RunIn(drive, {}, KeyScript{"  \r", {}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.transcript, prompt + "\n\nStringa da cercare mancante\n");
}

}  // namespace
}  // namespace vorn::test
