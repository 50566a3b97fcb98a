// Linux paths on the command line: which texts are taken as host paths and what command text each
// gives, and whole runs that name their files so.
#include "front/host_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_run.h"
#include "support/faulty_files.h"

namespace vorn::test {
namespace {

// Drive C with a working directory below its root, so that "..", "./" and names from the root
// differ from names seen from the working directory.
struct PathDrive {
  TempDrive drive;
  // The layer holds its working directory open from the start: it must be there first.
  bool made = Make(drive);
  HostFileLayer files{drive.Root(), drive.Root() + "/work"};

  static bool Make(const TempDrive& drive) {
    drive.WriteFile("usr/bin/ls",
                    "\x7f"
                    "ELF");
    drive.WriteFile("x/y.bin", "");
    drive.MakeDir("data");
    drive.WriteFile("work/DATA.BIN", "");
    for (const char* dir : {"work/img", "work/data", "work/out", "work/pats", "work/Mixed"}) {
      drive.MakeDir(dir);
    }
    return true;
  }
};

TEST(HostPaths, WhichTextsAreTakenAsPaths) {
  struct Case {
    const char* text;
    const char* command;  // the command text it gives
  };
  const Case cases[] = {
      // Rewritten: the first component is a directory, spelled as on the host.
      {"/usr/bin/ls", "C:\\usr\\bin\\ls"},
      {"./img/disk.bin", ".\\img\\disk.bin"},
      {"../x/y.bin", "..\\x\\y.bin"},
      {"data/disk.img", "data\\disk.img"},
      {"data/", "data\\"},
      {"Mixed/a/b.bin", "Mixed\\a\\b.bin"},
      {"+out/pieces.bin", "+out\\pieces.bin"},
      {"-pats/png.mag", "-pats\\png.mag"},
      {"+/usr/o.bin", "+C:\\usr\\o.bin"},
      {"-/x/y.bin", "-C:\\x\\y.bin"},
      {"/data/a.bin/Q", "C:\\data\\a.bin\\Q"},  // an option glued behind is part of the name
      // Left alone.
      {"DATA.BIN/I/J", "DATA.BIN/I/J"},  // a file, not a directory
      {"/S10", "/S10"},
      {"/Q", "/Q"},
      {"/C5/N3", "/C5/N3"},
      {"/usr", "/usr"},  // no '/' after the first component
      {"data", "data"},
      {"-\"A/B\"", "-\"A/B\""},
      {"-\"data/x\"", "-\"data/x\""},
      {"missing/x.bin", "missing/x.bin"},
      {"usr/bin/ls", "usr/bin/ls"},        // seen from the working directory, where there is no usr
      {"/img/disk.bin", "/img/disk.bin"},  // seen from the root, where there is no img
      {"DATA/disk.img", "DATA/disk.img"},  // another letter case
      {"mixed/a.bin", "mixed/a.bin"},
      {"/USR/bin/ls", "/USR/bin/ls"},
      {"//usr/bin", "//usr/bin"},
      {"+", "+"},
      {"-", "-"},
      {"", ""},
      {"C:\\DATI\\FILE.BIN", "C:\\DATI\\FILE.BIN"},
  };
  PathDrive d;
  for (const Case& c : cases) {
    EXPECT_EQ(TakeHostPath(d.files, c.text), c.command) << c.text;
  }
}

// Beside directories named as a literal's text before its "/", the literal stays a literal.
TEST(HostPaths, LiteralsAreNeverPaths) {
  PathDrive d;
  for (const char* dir : {"work/\"data", "work/x\"data", "work/X\"data"}) d.drive.MakeDir(dir);
  for (const char* text : {"-\"data/x\"", "-x\"data/x\"", "-X\"data/x\"", "-\"data/x\"/I"}) {
    EXPECT_EQ(TakeHostPath(d.files, text), text);
  }
  EXPECT_EQ(TakeHostPaths(d.files, "A.BIN -\"data/x\" -x\"data/x\""),
            "A.BIN -\"data/x\" -x\"data/x\"");
}

TEST(HostPaths, EveryWordOfATypedLine) {
  PathDrive d;
  EXPECT_EQ(TakeHostPaths(d.files, "  /usr/bin/ls +out/o.bin  -\"A/B\" /S10/N3 data/x "),
            "  C:\\usr\\bin\\ls +out\\o.bin  -\"A/B\" /S10/N3 data\\x ");
  EXPECT_EQ(TakeHostPaths(d.files, "DATA.BIN/I/J -pats/p.mag"), "DATA.BIN/I/J -pats\\p.mag");
  EXPECT_EQ(TakeHostPaths(d.files, ""), "");
  EXPECT_EQ(TakeHostPaths(d.files, "   "), "   ");
}

// A look-up that fails leaves the text as the command text it always was.
TEST(HostPaths, AFailedLookUpLeavesTheText) {
  PathDrive d;
  FaultyFiles faulty(d.files);
  faulty.FailCall(FileOp::kFindHostDirectory, 1, EIO);
  EXPECT_EQ(TakeHostPath(faulty, "data/disk.img"), "data/disk.img");
  EXPECT_EQ(TakeHostPath(faulty, "data/disk.img"), "data\\disk.img");
  EXPECT_EQ(faulty.Calls(FileOp::kFindHostDirectory), 2);
}

TEST(HostPaths, WholeRunsNamingTheirFilesSo) {
  TempDrive drive;
  drive.WriteFile("usr/bin/ls", std::string("\x7f"
                                            "ELF\x02\x01",
                                            6) +
                                    Filler(100));
  drive.WriteFile("dati/dump.img", "..KEY=1..KEY=22..");
  drive.WriteFile("pats/key.mag", "KEY=");
  drive.MakeDir("out");

  RunResult run = RunIn(drive, {"/usr/bin/ls", "+out/o.bin", "-\"ELF\"", "/N4"});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_NE(run.transcript.find("\nnel file C:\\USR\\BIN\\LS\n"), std::string::npos)
      << run.transcript;
  EXPECT_EQ(drive.ReadFile("out/o.bin"), "ELF\x02");

  run = RunIn(drive, {"dati/dump.img", "+./out/keys.bin", "-pats/key.mag", "/Q", "/N5"});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("out/keys.bin"), "KEY=1KEY=2");

  // The typed line: the same rule for each of its words.
  run = RunIn(drive, {}, KeyScript{"  dati/dump.img +out/typed.bin -\"KEY=2\"\r", {}});
  EXPECT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("out/typed.bin"), "KEY=22..");

  // A path whose first directory does not exist keeps '/' as the start of an option.
  run = RunIn(drive, {"nodir/dump.img", "+out/o2.bin", "-\"KEY\""});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.transcript, "\nTroppi parametri o parametro errato: /DUMP.IMG\n");
}

// The rewritten text is what has to fit a command text.
TEST(HostPaths, ARewriteThatNoLongerFits) {
  TempDrive drive;
  drive.MakeDir("d");
  const std::string name = "/d/" + std::string(251, 'n');  // 254 bytes, 256 rewritten
  RunResult run = RunIn(drive, {name, "+OUT.BIN", "-\"A\""});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.transcript,
            "\n" + Wrapped("Troppi parametri o parametro errato: C:\\D\\" + std::string(250, 'N')));
  run = RunIn(drive, {}, KeyScript{"  " + name + "\r", {}});
  EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
}  // namespace vorn::test
