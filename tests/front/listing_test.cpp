// Runs that list their hits (/L): the positions on standard output and nothing else, the outfile
// never looked at, the messages on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "front/vorn.h"
#include "front_run.h"
#include "support/faulty_files.h"
#include "support/scripted_console.h"

namespace vorn::test {
namespace {

struct ListingRun {
  int exitCode = -1;
  std::string out;  // standard output: the list
  std::string err;  // standard error: the rows of the screen once the listing started
};

ListingRun List(FileLayer& files, const std::vector<std::string>& arguments, KeyScript keys = {}) {
  ListingRun run;
  std::unique_ptr<Console> console = MakeScriptedConsole(std::move(keys), run.out, run.err);
  run.exitCode = RunVorn(arguments, *console, files);
  return run;
}

// KEY= at the 1-based positions 3, 2045, 2050 and 4999 of 5004 bytes (two straddle a window
// edge), key= at 100.
std::string Keys() {
  std::string data = Filler(5004);
  for (std::size_t at : {2u, 2044u, 2049u, 4998u}) data.replace(at, 4, "KEY=");
  data.replace(99, 4, "key=");
  return data;
}

TEST(Listing, PositionsOfTheHitsAndNothingElse) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"DATA.BIN", "+OUT.BIN", "-\"KEY=\"", "/L", "/Q"}, "3\n2045\n2050\n4999\n"},
      {{"DATA.BIN", "-\"KEY=\"", "/L"}, "3\n"},  // the default cap of one
      {{"DATA.BIN", "-\"KEY=\"", "/L", "/Q3"}, "3\n2045\n2050\n"},
      {{"DATA.BIN", "-\"KEY=\"", "/L", "/R", "/Q2"}, "4999\n2050\n"},
      {{"DATA.BIN", "-\"KEY=\"", "/L", "/R", "/Q"}, "4999\n2050\n2045\n3\n"},
      {{"DATA.BIN", "-\"KEY=\"", "/L", "/Q", "/I"}, "3\n100\n2045\n2050\n4999\n"},
      // The range of /S and /E, a string of its last byte included; /J with a hexadecimal "??".
      {{"DATA.BIN", "-\"KEY=\"", "/L", "/Q", "/S4", "/E2053"}, "2045\n2050\n"},
      {{"DATA.BIN", "-\"KEY=\"", "/L", "/Q", "/S4", "/E2052"}, "2045\n"},
      {{"DATA.BIN", "-x\"4B45??3D\"", "/J", "/L", "/Q", "/S3", "/C2051"}, "3\n2045\n2050\n"},
      {{"DATA.BIN", "-\"KEY=\"", "/L", "/Q", "/S5", "/C2042"}, ""},
      {{"DATA.BIN", "-\"NONE\"", "/L", "/Q"}, ""},
      // Glued, in either case, and the last of /L and /-L wins.
      {{"DATA.BIN/l/q", "-\"KEY=\""}, "3\n2045\n2050\n4999\n"},
      {{"/-L", "DATA.BIN", "-\"KEY=\"", "/L"}, "3\n"},
      // /N, /A and /P change nothing: no copy to run past the end, no question to answer.
      {{"DATA.BIN", "-\"KEY=\"", "/L", "/Q", "/N999999", "/A", "/P"}, "3\n2045\n2050\n4999\n"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", Keys());
    const ListingRun run = List(drive.Files(), c.arguments);
    EXPECT_EQ(run.exitCode, 0) << Label(c.arguments) << run.err;
    EXPECT_EQ(run.out, c.out) << Label(c.arguments);
    EXPECT_EQ(run.err, "") << Label(c.arguments);
    EXPECT_FALSE(drive.Exists("OUT.BIN")) << Label(c.arguments);
    EXPECT_EQ(drive.ReadFile("DATA.BIN"), Keys());
  }
}

TEST(Listing, PositionsBeyondFourGibibytesInPlainDecimal) {
  TempDrive drive;
  drive.WriteSparseFile("DISK.IMG", 5'000'000'100,
                        {{4'294'967'290, "KEY="}, {5'000'000'000, "KEY="}});
  const ListingRun run = List(drive.Files(), {"DISK.IMG", "-\"KEY=\"", "/L", "/Q", "/S4294967000"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "4294967291\n5000000001\n");
}

// The outfile is neither needed nor looked at: an existing one without /A, the searched file
// itself or the infile, a name on no drive, or none.
TEST(Listing, TheOutfileIsNeverLookedAt) {
  const std::vector<std::vector<std::string>> commands = {
      {"DATA.BIN", "+OLD.BIN", "-\"KEY=\"", "/L"},
      {"DATA.BIN", "+OLD.BIN", "-\"KEY=\"", "/L", "/-A", "/Q1"},
      {"DATA.BIN", "+DATA.BIN", "-\"KEY=\"", "/L"},
      {"DATA.BIN", "+KEY.TXT", "-KEY.TXT", "/L"},
      {"DATA.BIN", "+D:\\X.BIN", "-\"KEY=\"", "/L"},
      {"DATA.BIN", "+NEW\\DIR\\X.BIN", "-\"KEY=\"", "/L"},
      {"DATA.BIN", "-\"KEY=\"", "/L"},
  };
  for (const std::vector<std::string>& command : commands) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", Keys());
    drive.WriteFile("OLD.BIN", "former content");
    MakeReadOnly(drive, "OLD.BIN");
    drive.WriteFile("KEY.TXT", "KEY=");
    FaultyFiles watched(drive.Files());
    const ListingRun run = List(watched, command);
    EXPECT_EQ(run.exitCode, 0) << Label(command) << run.err;
    EXPECT_EQ(run.out, "3\n") << Label(command);
    EXPECT_EQ(run.err, "") << Label(command);
    EXPECT_EQ(drive.ReadFile("OLD.BIN"), "former content");
    EXPECT_EQ(drive.ReadFile("DATA.BIN"), Keys());
    EXPECT_FALSE(drive.Exists("NEW")) << Label(command);
    // Nothing is created, written, cut or made a directory.
    for (FileOp op :
         {FileOp::kOpenOrCreate, FileOp::kWrite, FileOp::kTruncate, FileOp::kMakeDirectory}) {
      EXPECT_EQ(watched.Calls(op), 0) << Label(command) << static_cast<int>(op);
    }
  }
}

// Every other error ends the run as without /L, its rows on standard error from the first that
// holds text, nothing on standard output; also an error of an item that comes before the /L.
TEST(Listing, ErrorsOnStandardError) {
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"+OUT.BIN", "-\"KEY=\"", "/L"},
       "Non \xE8 stato specificato il file su cui effettuare la ricerca.\n"},
      {{"MISSING.BIN", "-\"KEY=\"", "/L"},
       "Non e' stato trovato il file su cui effettuare la ricerca\n"},
      {{"DATA.BIN", "/L"}, "Stringa da cercare mancante\n"},
      {{"DATA.BIN", "OTHER.BIN", "-\"KEY=\"", "/L"},
       "Troppi parametri o parametro errato: OTHER.BIN\n"},
      {{"DATA.BIN", "-x\"4B4\"", "/L"}, "Stringa da cercare non valida, in input : -X\"4B4\"\n"},
      {{"DATA.BIN", "-\"KEY=\"", "/Q0", "/L"}, "Valore per l' opzione /Q errato: /Q0\n"},
      {{"DATA.BIN", "-\"KEY=\"", "/L", "/S10", "/E5"},
       "La posizione del byte di inizio \xE8 maggiore di quello della fine.\n"},
      {{"DATA.BIN", "-\"KEY=\"", "/L", "/E6000"},
       "Errore nei valori di /S, /E, /C: almeno uno \xE8 pi\xF9 grande del file d'origine.\n"},
      {{"RO.BIN", "-\"KEY=\"", "/L", "/E6000"},
       "Errore nei valori di /S, /E, /C: almeno uno \xE8 pi\xF9 grande del file d'origine.\n"},
      {{"DIR.BIN", "-\"KEY=\"", "/L"},
       "Non e' stato trovato il file su cui effettuare la ricerca\n"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", Keys());
    drive.WriteFile("RO.BIN", Keys());
    MakeReadOnly(drive, "RO.BIN");
    drive.MakeDir("DIR.BIN");
    const ListingRun run = List(drive.Files(), c.arguments);
    EXPECT_EQ(run.exitCode, 1) << Label(c.arguments);
    EXPECT_EQ(run.out, "") << Label(c.arguments);
    EXPECT_EQ(run.err, c.err) << Label(c.arguments);
  }
}

// The search's own failures: a read that fails after hits were listed, and Esc.
TEST(Listing, AFailedReadAndEscAfterTheFirstHits) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", Keys());
  {
    // The last read of the search fails: what was found before it is listed.
    FaultyFiles counting(drive.Files());
    ASSERT_EQ(List(counting, {"DATA.BIN", "-\"KEY=\"", "/L", "/Q"}).out, "3\n2045\n2050\n4999\n");
    FaultyFiles faulty(drive.Files());
    faulty.FailCall(FileOp::kRead, counting.Calls(FileOp::kRead), EIO);
    const ListingRun run = List(faulty, {"DATA.BIN", "-\"KEY=\"", "/L", "/Q"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "3\n2045\n2050\n");
    EXPECT_EQ(run.err, "Errore in lettura dal file: DATA.BIN\n");
  }
  // Esc typed while the search goes on; keys before it are consumed and ignored.
  const ListingRun run = List(drive.Files(), {"DATA.BIN", "-\"KEY=\"", "/L", "/Q"},
                              KeyScript{"", {{1, 'x'}, {1, 27}}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Operazione interrotta dall' utente\n");
}

// /-L after /L is the ordinary run: the echo, the hits and the copies on standard output.
TEST(Listing, TurnedOffAgainIsTheOrdinaryRun) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", Keys());
  const ListingRun run =
      List(drive.Files(), {"DATA.BIN", "+OUT.BIN", "-\"KEY=\"", "/L", "/Q2", "/N5", "/-L"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out.substr(0, 26), "\nCerco la stringa -->KEY=\n");
  EXPECT_NE(run.out.find("Stringa trovata n\xB0: *** 2    Posizione del byte *** 2.045\n"),
            std::string::npos);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), Keys().substr(2, 5) + Keys().substr(2044, 5));
}

// A typed line that lists: the help and the prompt come first on standard output, then the list.
TEST(Listing, InATypedLine) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", Keys());
  ListingRun run = List(drive.Files(), {}, KeyScript{"  data.bin -\"KEY=\" /q/l\r", {}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string prompt = HelpScreen() + "\n--- Inserire qu\xEC la riga di comando: \n";
  EXPECT_EQ(run.out, prompt + "data.bin -\"KEY=\" /q/l\n" + "3\n2045\n2050\n4999\n");
  EXPECT_EQ(run.err, "");

  run = List(drive.Files(), {}, KeyScript{"  data.bin other.bin /L\r", {}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, prompt + "data.bin other.bin /L\n");
  EXPECT_EQ(run.err, "Troppi parametri o parametro errato: OTHER.BIN\n");
}

}  // namespace
}  // namespace vorn::test
