// Names with blanks as the shell passes them: an argument that names a file when taken whole is
// one item, in every place a name goes; every other argument is split as it always was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "front/driver.h"
#include "front_run.h"

namespace vorn::test {
namespace {

// KEY at the 1-based positions 3 and 8.
const std::string kData = "xxKEYyyKEYzz";

std::string Copied(bool reverse) {
  return reverse ? "KEYzz" : "KEYyyKEYzz";
}

std::vector<std::string> With(std::vector<std::string> parameters, bool reverse) {
  if (reverse) parameters.push_back("/R");
  return parameters;
}

bool Shows(const RunResult& run, const std::string& row) {
  return run.transcript.find("\n" + row + "\n") != std::string::npos;
}

// A name as typed, where it stands on the drive, and how the program shows it.
struct Shape {
  std::string typed;
  std::string host;
  std::string shown;
};

const std::vector<Shape> kShapes = {
    {"My Disk.img", "My Disk.img", "MY DISK.IMG"},
    {"disk  of   case.dd", "disk  of   case.dd", "DISK  OF   CASE.DD"},
    {" lead.bin", " lead.bin", " LEAD.BIN"},
    {"trail.bin ", "trail.bin ", "TRAIL.BIN "},
    {"tab\tname.bin", "tab\tname.bin", "TAB\tNAME.BIN"},
    {"\tlead tab.bin", "\tlead tab.bin", "\tLEAD TAB.BIN"},
    {"case 7\\disk 1.dd", "case 7/disk 1.dd", "CASE 7\\DISK 1.DD"},
    {"case 7/disk 1.dd", "case 7/disk 1.dd", "CASE 7\\DISK 1.DD"},
    {"../case 7/disk 1.dd", "case 7/disk 1.dd", "..\\CASE 7\\DISK 1.DD"},
    {"/case 7/disk 1.dd", "case 7/disk 1.dd", "C:\\CASE 7\\DISK 1.DD"},
    {"C:\\case 7\\disk 1.dd", "case 7/disk 1.dd", "C:\\CASE 7\\DISK 1.DD"},
};

// Each shape as the searched file, the infile and the outfile, forwards and backwards.
TEST(BlankNames, EveryShapeInEveryPlace) {
  for (const Shape& shape : kShapes) {
    for (bool reverse : {false, true}) {
      {
        TempDrive drive;
        drive.WriteFile(shape.host, kData);
        const auto parameters = With({shape.typed, "+OUT.BIN", "-\"KEY\""}, reverse);
        const RunResult run = RunIn(drive, parameters);
        ASSERT_EQ(run.exitCode, 0) << Label(parameters) << "\n" << run.transcript;
        EXPECT_TRUE(Shows(run, "nel file " + shape.shown)) << Label(parameters) << run.transcript;
        EXPECT_NE(run.transcript.find("Da \"" + shape.shown + "\""), std::string::npos)
            << Label(parameters);
        EXPECT_EQ(drive.ReadFile("OUT.BIN"), Copied(reverse)) << Label(parameters);
        EXPECT_EQ(drive.ReadFile(shape.host), kData) << Label(parameters);
      }
      {
        TempDrive drive;
        drive.WriteFile("DATA.BIN", kData);
        drive.MakeDir("case 7");
        const auto parameters = With({"DATA.BIN", "+" + shape.typed, "-\"KEY\""}, reverse);
        const RunResult run = RunIn(drive, parameters);
        ASSERT_EQ(run.exitCode, 0) << Label(parameters) << "\n" << run.transcript;
        EXPECT_TRUE(Shows(run, "scrivendo nel file di destinazione : " + shape.shown))
            << Label(parameters) << run.transcript;
        ASSERT_TRUE(drive.Exists(shape.host)) << Label(parameters);
        EXPECT_EQ(drive.ReadFile(shape.host), Copied(reverse)) << Label(parameters);
      }
      {
        TempDrive drive;
        drive.WriteFile("DATA.BIN", kData);
        drive.WriteFile(shape.host, "KEY");
        const auto parameters = With({"DATA.BIN", "+OUT.BIN", "-" + shape.typed}, reverse);
        const RunResult run = RunIn(drive, parameters);
        ASSERT_EQ(run.exitCode, 0) << Label(parameters) << "\n" << run.transcript;
        EXPECT_TRUE(Shows(run, "Cerco la stringa -->KEY")) << Label(parameters);
        EXPECT_EQ(drive.ReadFile("OUT.BIN"), Copied(reverse)) << Label(parameters);
      }
    }
  }
}

// Found whatever its letter case, created as typed.
TEST(BlankNames, LetterCaseAsForEveryName) {
  TempDrive drive;
  drive.WriteFile("My Disk.img", kData);
  drive.WriteFile("Key File.bin", "KEY");
  const RunResult run = RunIn(drive, {"MY DISK.IMG", "+New Piece.Bin", "-key file.BIN"});
  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("New Piece.Bin"), Copied(false));
  EXPECT_FALSE(drive.Exists("NEW PIECE.BIN"));
}

TEST(BlankNames, WithTheOptionsOfARun) {
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "/R" : "forwards");
    TempDrive drive;
    drive.WriteFile("My Disk.img", kData);
    drive.WriteFile("key file.bin", "KEY");
    drive.WriteFile("my out.bin", "former ");
    drive.MakeDir("case 7");

    // /A appends to the existing outfile, /Q copies every hit into it.
    RunResult run =
        RunIn(drive, With({"My Disk.img", "+my out.bin", "-key file.bin", "/A"}, reverse));
    ASSERT_EQ(run.exitCode, 0) << run.transcript;
    EXPECT_EQ(drive.ReadFile("my out.bin"), "former " + Copied(reverse));
    run = RunIn(drive, With({"My Disk.img", "+all hits.bin", "-\"KEY\"", "/Q", "/N3"}, reverse));
    ASSERT_EQ(run.exitCode, 0) << run.transcript;
    EXPECT_EQ(drive.ReadFile("all hits.bin"), "KEYKEY");

    // /O makes a file for each hit from the outfile's name, in its directory.
    run = RunIn(drive, With({"My Disk.img", "+case 7/my piece.bin", "-\"KEY\"", "/O", "/Q", "/N4"},
                            reverse));
    ASSERT_EQ(run.exitCode, 0) << run.transcript;
    EXPECT_EQ(drive.ReadFile("case 7/my piece_3.bin"), "KEYy");
    EXPECT_EQ(drive.ReadFile("case 7/my piece_8.bin"), "KEYz");
    EXPECT_FALSE(drive.Exists("case 7/my piece.bin"));
    EXPECT_TRUE(Shows(run, "scrivendo nel file di destinazione : CASE 7\\MY PIECE_8.BIN"))
        << run.transcript;

    // /L lists the hits of the name and never looks at an outfile.
    std::string out;
    std::string err;
    auto console = MakeScriptedConsole({}, out, err);
    const int code =
        RunVorn(With({"My Disk.img", "+my out.bin", "-key file.bin", "/L", "/Q"}, reverse),
                *console, drive.Files());
    console->Flush();
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(out, reverse ? "8\n3\n" : "3\n8\n");
    EXPECT_EQ(drive.ReadFile("my out.bin"), "former " + Copied(reverse));
  }
}

// An argument is one name only when the whole of it names a file; otherwise its pieces are the
// items they always were, with the messages they always gave.
TEST(BlankNames, ArgumentsThatNameNoFileAreSplit) {
  struct Case {
    std::vector<std::string> parameters;
    int exitCode;
    std::string ending;  // the end of the transcript
  };
  const std::string done = "Operazione di ricerca completata\n";
  const std::vector<Case> cases = {
      {{"DATA.BIN +OUT.BIN -\"KEY\""}, 0, done},
      {{"DATA.BIN /Q2", "+OUT.BIN", "-\"KEY\"", "/N3"}, 0, done},
      {{"My Disk.img", "+OUT.BIN", "-\"KEY\""},
       1,
       "Troppi parametri o parametro errato: DISK.IMG\n"},
      {{"DATA.BIN", "+OUT.BIN", "-key file.bin"},
       1,
       "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes.\n"},
      // A directory is no file, and a missing directory is never made for such a name.
      {{"case 7", "+OUT.BIN", "-\"KEY\""}, 1, "Troppi parametri o parametro errato: 7\n"},
      {{"DATA.BIN", "+no dir\\o 1.bin", "-\"KEY\""},
       1,
       "Troppi parametri o parametro errato: DIR\\O\n"},
      {{"DATA.BIN", "+no dir/o 1.bin", "-\"KEY\""},
       1,
       "Troppi parametri o parametro errato: DIR\n"},
      {{"DATA.BIN", "+case 7\\no dir\\o.bin", "-\"KEY\""},
       1,
       "Troppi parametri o parametro errato: 7\\NO\n"},
      // Blanks alone name nothing.
      {{"DATA.BIN", "+ ", "-\"KEY\""}, 1, "Stringa non valida per il file di output : +\n"},
      {{"DATA.BIN", "  ", "+OUT.BIN", "-\"KEY\""}, 0, done},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", kData);
    drive.MakeDir("case 7");
    const RunResult run = RunIn(drive, c.parameters);
    EXPECT_EQ(run.exitCode, c.exitCode) << Label(c.parameters) << "\n" << run.transcript;
    EXPECT_TRUE(run.transcript.ends_with(c.ending)) << Label(c.parameters) << "\n"
                                                    << run.transcript;
    if (c.exitCode == 0) {
      EXPECT_TRUE(drive.Exists("OUT.BIN")) << Label(c.parameters);
    }
  }
}

// With a file of its whole name, the argument is that name; without one, its three items.
TEST(BlankNames, SeveralItemsInOneArgumentOrOneName) {
  const std::string argument = "DATA.BIN +OUT.BIN -\"KEY\"";
  TempDrive drive;
  drive.WriteFile("DATA.BIN", kData);
  RunResult run = RunIn(drive, {argument});
  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), Copied(false));

  drive.WriteFile(argument, "..KEY!");
  run = RunIn(drive, {argument, "+WHOLE.BIN", "-\"KEY\""});
  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_TRUE(Shows(run, "nel file DATA.BIN +OUT.BIN -\"KEY\"")) << run.transcript;
  EXPECT_EQ(drive.ReadFile("WHOLE.BIN"), "KEY!");

  // After "+" a name whose directory stands is one name, whatever else it holds.
  run = RunIn(drive, {"DATA.BIN", "+o.bin -\"KEY\"", "-\"yy\""});
  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("o.bin -\"KEY\""), "yyKEYzz");

  // The typed line has no arguments: its blanks always separate items.
  run = RunIn(drive, {}, KeyScript{"  " + argument + "\r", {}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.transcript.ends_with("File di destinazione gi\xE0 presente: OUT.BIN\n"))
      << run.transcript;
}

TEST(BlankNames, MessagesShowTheWholeName) {
  struct Case {
    std::vector<std::string> parameters;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"My Disk.img", "my disk.img", "+OUT.BIN", "-\"KEY\""},
       "Troppi parametri o parametro errato: MY DISK.IMG"},
      {{"My Disk.img", "+my out.bin", "-\"KEY\""},
       "File di destinazione gi\xE0 presente: MY OUT.BIN"},
      {{"My Disk.img", "+my out.bin", "+my out.bin", "-\"KEY\""}, "Opzione ripetuta: +MY OUT.BIN"},
      {{"My Disk.img", "+OUT.BIN", "-empty file.bin"},
       "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("My Disk.img", kData);
    drive.WriteFile("my out.bin", "former");
    drive.WriteFile("empty file.bin", "");
    const RunResult run = RunIn(drive, c.parameters);
    EXPECT_EQ(run.exitCode, 1) << Label(c.parameters);
    EXPECT_TRUE(run.transcript.ends_with("\n" + c.message + "\n")) << Label(c.parameters) << "\n"
                                                                   << run.transcript;
    EXPECT_EQ(drive.ReadFile("my out.bin"), "former");
  }
}

// The outfile naming the searched file or the infile, by the same name or another.
TEST(BlankNames, TheGuardKnowsNamesWithBlanks) {
  const std::vector<std::vector<std::string>> cases = {
      {"My Disk.img", "+my disk.img", "-\"KEY\""},
      {"My Disk.img", "+./My Disk.img", "-\"KEY\"", "/A"},
      {"case 7/disk 1.dd", "+case 7\\..\\case 7\\DISK 1.dd", "-\"KEY\"", "/Q"},
      {"case 7\\disk 1.dd", "+/case 7/disk 1.dd", "-\"KEY\"", "/A"},
      {"My Disk.img", "+key file.bin", "-key file.bin", "/A"},
      {"My Disk.img", "+case 7\\..\\KEY FILE.BIN", "-./key file.bin", "/Q"},
  };
  for (const auto& parameters : cases) {
    for (bool reverse : {false, true}) {
      TempDrive drive;
      drive.WriteFile("My Disk.img", kData);
      drive.WriteFile("case 7/disk 1.dd", kData);
      drive.WriteFile("key file.bin", "KEY");
      const auto run = RunIn(drive, With(parameters, reverse));
      EXPECT_EQ(run.exitCode, 1) << Label(parameters);
      EXPECT_EQ(run.transcript,
                "\n" + Rows({"Il file su cui cercare e quello di outfile, devono essere diversi"}))
          << Label(parameters);
      EXPECT_EQ(drive.ReadFile("My Disk.img"), kData);
      EXPECT_EQ(drive.ReadFile("case 7/disk 1.dd"), kData);
      EXPECT_EQ(drive.ReadFile("key file.bin"), "KEY");
    }
  }
}

// With /O each hit's file is guarded as the outfile is.
TEST(BlankNames, TheGuardKnowsTheFilesOfEachHit) {
  for (bool reverse : {false, true}) {
    TempDrive drive;
    drive.WriteFile("My Disk_3.img", kData);
    const auto parameters =
        With({"My Disk_3.img", "+my disk.img", "-\"KEY\"", "/O", "/A", "/N3", "/Q"}, reverse);
    const RunResult run = RunIn(drive, parameters);
    EXPECT_EQ(run.exitCode, 1) << Label(parameters);
    EXPECT_TRUE(run.transcript.ends_with(
        "\n\nIl file su cui cercare e quello di outfile, devono essere diversi\n"))
        << run.transcript;
    EXPECT_EQ(drive.ReadFile("My Disk_3.img"), kData);
    // Backwards the hit at 8 comes first and gets a file of its own.
    EXPECT_EQ(drive.Exists("my disk_8.img"), reverse) << Label(parameters);
  }
}

TEST(BlankNames, TheCopyRequestCarriesThemWhole) {
  struct Case {
    const char* nomefile;
    const char* outfile;
    const char* prefix;
  };
  const Case cases[] = {
      {"DATA.BIN", "OUT.BIN", "DATA.BIN OUT.BIN/R/A/C3"},
      {"MY DISK.IMG", "OUT.BIN", "//MY DISK.IMG//OUT.BIN/R/A/C3"},
      {"DATA.BIN", "CASE 7\\PIECE 1.BIN", "//DATA.BIN//CASE 7\\PIECE 1.BIN/R/A/C3"},
      {"\tTAB.BIN", "OUT.BIN", "//\tTAB.BIN//OUT.BIN/R/A/C3"},
      {"TAB\tIN.BIN", "OUT.BIN", "TAB\tIN.BIN OUT.BIN/R/A/C3"},  // the cut keeps it as it is
  };
  for (const Case& c : cases) {
    RunSettings settings;
    settings.nomefile = c.nomefile;
    settings.outfile = c.outfile;
    settings.reverse = true;
    settings.append = true;
    settings.copyLength = 3;
    settings.copyToEnd = false;
    EXPECT_EQ(BuildCopyPrefix(settings).str(), c.prefix);
  }
}

// The two slashes in front of each name count against the request's 255 bytes.
TEST(BlankNames, ARequestOfExactlyItsCapacity) {
  for (std::size_t requestSize : {255u, 256u}) {
    SCOPED_TRACE(requestSize);
    TempDrive drive;
    drive.WriteFile("MY DATA.BIN", "xxxxxxxxxKEY");
    const std::string out(requestSize - std::string_view("//MY DATA.BIN//o /I10").size(), 'o');
    const RunResult run = RunIn(drive, {"MY DATA.BIN", "+o " + out, "-\"KEY\""});
    if (requestSize == 255) {
      ASSERT_EQ(run.exitCode, 0) << run.transcript;
      EXPECT_EQ(drive.ReadFile("o " + out), "KEY");
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.transcript, "\n" + Wrapped("Stringa non valida per il file di output : +O " +
                                               std::string(out.size(), 'O')));
      EXPECT_FALSE(drive.Exists("o " + out));
    }
  }
}

// The real program, as a shell passes such names.
TEST(BlankNamesOfTheProgram, AsTheShellPassesThem) {
  TempDrive drive;
  drive.WriteFile("My Disk.img", kData);
  drive.WriteFile("case 7/disk 1.dd", kData);
  drive.WriteFile("key file.bin", "KEY");
  const int root = open(drive.Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(RunProgramIn(root, {"My Disk.img", "+my out.bin", "-\"KEY\"", "/Q", "/N3"}), 0);
  EXPECT_EQ(drive.ReadFile("my out.bin"), "KEYKEY");
  EXPECT_EQ(RunProgramIn(root, {drive.HostPath("case 7/disk 1.dd"), "+case 7/piece 1.bin",
                                "-key file.bin", "/R"}),
            0);
  EXPECT_EQ(drive.ReadFile("case 7/piece 1.bin"), Copied(true));
  EXPECT_EQ(RunProgramIn(root, {"My Disk.img +split.bin -\"KEY\""}), 1);
  EXPECT_FALSE(drive.Exists("split.bin"));
  EXPECT_EQ(RunProgramIn(root, {"My Disk.img", "+my disk.img", "-\"KEY\"", "/A"}), 1);
  EXPECT_EQ(drive.ReadFile("My Disk.img"), kData);
  close(root);
}

}  // namespace
}  // namespace vorn::test
