// How drive-C names reach host entries: drives, separators, case, typed spellings, '.' and '..',
// the layer's own current directory.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_drive.h"

namespace vorn {
namespace {

using test::TempDrive;

// The host entry a name opens, told apart by content.
std::string ContentOf(FileLayer& files, const ShortText& name) {
  FileHandle handle;
  if (files.Open(name, OpenMode::kReadOnly, handle) != 0) return "<none>";
  char bytes[64];
  std::int64_t moved = 0;
  const int read = files.Read(handle, bytes, sizeof bytes, moved);
  const int closed = files.Close(handle);
  if (read != 0 || closed != 0) return "<failed>";
  return std::string(bytes, static_cast<std::size_t>(moved));
}

TEST(FileNames, ExactSpellingWinsElseFirstInByteOrder) {
  struct Case {
    std::vector<std::string> entries;  // each file holds its own name
    const char* name;
    const char* reached;
  };
  const Case cases[] = {
      {{"data.bin", "DATA.BIN", "Data.Bin"}, "DATA.BIN", "DATA.BIN"},
      {{"data.bin", "DATA.BIN", "Data.Bin"}, "data.bin", "data.bin"},
      {{"data.bin", "dAta.bin", "Data.Bin"}, "DATA.BIN", "Data.Bin"},  // 'D' sorts before 'd'
      {{"data.bin", "dAta.bin"}, "DATA.BIN", "dAta.bin"},
      {{"Sub/File.Txt", "SUB/file.txt"}, "sub\\FILE.TXT", "SUB/file.txt"},
      {{"Sub/File.Txt"}, "SUB\\FILE.TXT", "Sub/File.Txt"},
      // Only a-z fold: an accented letter must match byte for byte.
      {{"caf\xE8.txt"}, "CAF\xE8.TXT", "caf\xE8.txt"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    for (const std::string& entry : c.entries) drive.WriteFile(entry, entry);
    EXPECT_EQ(ContentOf(drive.Files(), c.name), c.reached) << c.name;
  }
  TempDrive drive;
  drive.WriteFile("caf\xC8.txt", "x");
  FoundEntry entry;
  EXPECT_EQ(drive.Files().FindFirst("caf\xE8.TXT", entry), ENOENT);
}

TEST(FileNames, FindFirstReportsTheEntryAsSpelledInItsDirectory) {
  TempDrive drive;
  drive.WriteFile("Dir/Report.Txt", "12345");
  FoundEntry entry;
  ASSERT_EQ(drive.Files().FindFirst("C:\\DIR\\REPORT.TXT", entry), 0);
  EXPECT_EQ(entry.name, "Report.Txt");
  EXPECT_EQ(entry.size, 5);
  EXPECT_EQ(drive.Files().FindFirst("C:\\DIR\\MISSING.TXT", entry), ENOENT);
  EXPECT_NE(drive.Files().FindFirst("C:\\NODIR\\REPORT.TXT", entry), 0);
}

TEST(FileNames, NewNamesKeepTheTypedSpelling) {
  TempDrive drive;
  FileLayer& files = drive.Files();
  files.NoteTypedName("out.bin");
  FileHandle handle;
  ASSERT_EQ(files.OpenOrCreate("OUT.BIN", handle), 0);
  ASSERT_EQ(files.Close(handle), 0);
  EXPECT_TRUE(drive.Exists("out.bin"));
  EXPECT_FALSE(drive.Exists("OUT.BIN"));
  FoundEntry entry;
  ASSERT_EQ(files.FindFirst("OUT.BIN", entry), 0);
  EXPECT_EQ(entry.name, "out.bin");

  // Without a typed spelling the name is created as the program holds it.
  ASSERT_EQ(files.OpenOrCreate("PLAIN.BIN", handle), 0);
  ASSERT_EQ(files.Close(handle), 0);
  EXPECT_TRUE(drive.Exists("PLAIN.BIN"));

  // Directories are created one component at a time, each spelled as typed.
  files.NoteTypedName("c:\\Nuova\\Sub\\dati.bin");
  ASSERT_EQ(files.MakeDirectory("C:\\NUOVA"), 0);
  ASSERT_EQ(files.MakeDirectory("C:\\NUOVA\\SUB"), 0);
  ASSERT_EQ(files.OpenOrCreate("C:\\NUOVA\\SUB\\DATI.BIN", handle), 0);
  ASSERT_EQ(files.Close(handle), 0);
  EXPECT_TRUE(drive.Exists("Nuova/Sub/dati.bin"));

  // Two names typed with one directory spelled two ways: each whole name keeps its own.
  drive.MakeDir("Uno");
  drive.MakeDir("UNO");
  files.NoteTypedName("Uno\\a.bin");
  files.NoteTypedName("UNO\\b.bin");
  for (const char* name : {"UNO\\A.BIN", "UNO\\B.BIN"}) {
    ASSERT_EQ(files.OpenOrCreate(name, handle), 0) << name;
    ASSERT_EQ(files.Close(handle), 0);
  }
  EXPECT_TRUE(drive.Exists("Uno/a.bin"));
  EXPECT_TRUE(drive.Exists("UNO/b.bin"));
}

TEST(FileNames, TypedSpellingIsMatchedExactlyFirst) {
  TempDrive drive;
  drive.WriteFile("OUT.BIN", "upper");
  drive.WriteFile("Out.bin", "mixed");
  drive.WriteFile("out.bin", "lower");
  FileLayer& files = drive.Files();
  EXPECT_EQ(ContentOf(files, "OUT.BIN"), "upper");
  files.NoteTypedName("out.bin");
  EXPECT_EQ(ContentOf(files, "OUT.BIN"), "lower");
  // A typed spelling that is not there falls back to the case-blind match.
  files.NoteTypedName("oUT.BIN");
  EXPECT_EQ(ContentOf(files, "OUT.BIN"), "upper");
}

TEST(FileNames, OnlyDriveCExists) {
  TempDrive drive;
  drive.WriteFile("X.BIN", "x");
  FileLayer& files = drive.Files();
  FileHandle handle;
  FoundEntry entry;
  FileIdentity identity;
  for (const char* name : {"D:X.BIN", "D:\\X.BIN", "d:\\X.BIN", "1:X.BIN"}) {
    EXPECT_EQ(files.Open(name, OpenMode::kReadOnly, handle), ENODEV) << name;
    EXPECT_EQ(files.OpenOrCreate(name, handle), ENODEV) << name;
    EXPECT_EQ(files.FindFirst(name, entry), ENODEV) << name;
    EXPECT_EQ(files.Identify(name, identity), ENODEV) << name;
    EXPECT_EQ(files.MakeDirectory(name), ENODEV) << name;
    EXPECT_EQ(files.ChangeDirectory(name), ENODEV) << name;
  }
  EXPECT_EQ(files.ChangeDirectory("D:"), ENODEV);
  EXPECT_EQ(files.ChangeDirectory("C:"), 0);
  EXPECT_EQ(files.ChangeDirectory("c:"), 0);
  for (const char* name : {"C:X.BIN", "c:X.BIN", "C:\\X.BIN", "c:\\x.bin", "X.BIN", "\\X.BIN"}) {
    EXPECT_EQ(files.FindFirst(name, entry), 0) << name;
  }
}

// ".." at the root of drive C is the root, as "/.." is "/" on the host.
TEST(FileNames, DotAndDotDotKeepTheirMeaningAndStayAtTheRoot) {
  TempDrive drive;
  drive.WriteFile("TOP.BIN", "top");
  drive.WriteFile("A/B/DEEP.BIN", "deep");
  FileLayer& files = drive.Files();
  struct Case {
    const char* name;
    int status;
  };
  const Case cases[] = {
      {"A\\..\\TOP.BIN", 0},
      {".\\TOP.BIN", 0},
      {"A\\B\\..\\..\\TOP.BIN", 0},
      {"A\\.\\B\\DEEP.BIN", 0},
      {"C:\\A\\B\\..\\B\\DEEP.BIN", 0},
      {"..\\TOP.BIN", 0},
      {"\\..\\TOP.BIN", 0},
      {"A\\..\\..\\TOP.BIN", 0},
      {"C:..\\..\\TOP.BIN", 0},
      {"..\\A\\..\\..\\A\\B\\DEEP.BIN", 0},
      // A name is entered only as a directory: "." or ".." after a file reaches nothing.
      {"TOP.BIN\\..\\TOP.BIN", ENOTDIR},
      {"TOP.BIN\\.", ENOTDIR},
      {"A\\B\\DEEP.BIN\\..", ENOTDIR},
      {"MISSING\\..\\TOP.BIN", ENOENT},
  };
  FoundEntry entry;
  for (const Case& c : cases) EXPECT_EQ(files.FindFirst(c.name, entry), c.status) << c.name;
  EXPECT_EQ(files.ChangeDirectory(".."), 0);
  ShortText current;
  ASSERT_EQ(files.CurrentDirectory(current), 0);
  EXPECT_EQ(current, "C:\\");
  ASSERT_EQ(files.ChangeDirectory("A\\B"), 0);
  EXPECT_EQ(files.FindFirst("..\\..\\TOP.BIN", entry), 0);
  EXPECT_EQ(files.FindFirst("..\\..\\..\\TOP.BIN", entry), 0);
  EXPECT_EQ(files.FindFirst("..\\..\\..\\..\\A\\B\\DEEP.BIN", entry), 0);
}

// ".." is the parent of the directory reached, as the kernel has it: after a symbolic link, the
// parent of the link's target, for reading, for writing and for a change of directory.
TEST(FileNames, DotDotAfterASymbolicLinkIsItsTargetsParent) {
  TempDrive drive;
  drive.WriteFile("A/DATA.BIN", "a");
  drive.WriteFile("B/DATA.BIN", "b");
  drive.MakeDir("B/REAL");
  ASSERT_EQ(symlink("../B/REAL", drive.HostPath("A/LINK").c_str()), 0);
  FileLayer& files = drive.Files();
  EXPECT_EQ(ContentOf(files, "A\\LINK\\..\\DATA.BIN"), "b");
  EXPECT_EQ(ContentOf(files, "a\\link\\..\\data.bin"), "b");
  EXPECT_EQ(ContentOf(files, "A\\LINK\\..\\..\\A\\DATA.BIN"), "a");
  FileHandle handle;
  ASSERT_EQ(files.OpenOrCreate("A\\LINK\\..\\OUT.BIN", handle), 0);
  EXPECT_EQ(files.Close(handle), 0);
  EXPECT_TRUE(drive.Exists("B/OUT.BIN"));
  EXPECT_FALSE(drive.Exists("A/OUT.BIN"));
  EXPECT_EQ(files.MakeDirectory("A\\LINK\\..\\NEW"), 0);
  EXPECT_TRUE(drive.Exists("B/NEW"));
  ASSERT_EQ(files.ChangeDirectory("A\\LINK\\.."), 0);
  ShortText current;
  ASSERT_EQ(files.CurrentDirectory(current), 0);
  EXPECT_EQ(current, "C:\\B");
  EXPECT_EQ(ContentOf(files, "DATA.BIN"), "b");
}

// The current directory is held open: a relative name works whatever the length of its host
// path, and only its drive-C spelling, which a name cannot hold, is refused.
TEST(FileNames, ACurrentDirectoryLongerThanAHostPath) {
  TempDrive drive;
  int deepest = -1;
  const std::string deep = drive.MakeDeepDirectory(deepest);
  ASSERT_GT(deep.size(), 4096u);
  const int out = openat(deepest, "IN.BIN", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(write(out, "deep", 4), 4);
  close(out);
  HostFileLayer files(drive.Root(), deep);
  EXPECT_EQ(ContentOf(files, "IN.BIN"), "deep");
  FileHandle handle;
  ASSERT_EQ(files.OpenOrCreate("OUT.BIN", handle), 0);
  EXPECT_EQ(files.Close(handle), 0);
  EXPECT_EQ(files.MakeDirectory("SUB"), 0);
  ShortText current = "unchanged";
  EXPECT_EQ(files.CurrentDirectory(current), ENAMETOOLONG);
  EXPECT_EQ(current, "unchanged");
  ASSERT_EQ(files.ChangeDirectory("SUB"), 0);
  EXPECT_EQ(ContentOf(files, "..\\IN.BIN"), "deep");
  struct stat info {};
  EXPECT_EQ(fstatat(deepest, "OUT.BIN", &info, 0), 0);
  EXPECT_EQ(fstatat(deepest, "SUB", &info, 0), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  close(deepest);
}

TEST(FileNames, SlashOrNulInsideANameIsRefused) {
  TempDrive drive;
  drive.WriteFile("SUB/X.BIN", "x");
  FileLayer& files = drive.Files();
  FileHandle handle;
  FoundEntry entry;
  const std::string withNul("SUB\\X.BIN\0", 10);
  for (const ShortText& name : {ShortText("SUB/X.BIN"), ShortText("/etc/passwd"),
                                ShortText("C:\\..//X.BIN"), ShortText(withNul)}) {
    EXPECT_EQ(files.Open(name, OpenMode::kReadOnly, handle), EINVAL) << name.view();
    EXPECT_EQ(files.FindFirst(name, entry), EINVAL) << name.view();
    EXPECT_EQ(files.OpenOrCreate(name, handle), EINVAL) << name.view();
    EXPECT_EQ(files.MakeDirectory(name), EINVAL) << name.view();
    EXPECT_EQ(files.ChangeDirectory(name), EINVAL) << name.view();
  }
  EXPECT_EQ(drive.ReadFile("SUB/X.BIN"), "x");
}

TEST(FileNames, CurrentDirectoryIsTheLayersOwn) {
  TempDrive drive;
  drive.WriteFile("Dati/Sub/IN.BIN", "inner");
  drive.WriteFile("IN.BIN", "outer");
  drive.WriteFile("Dati/FILE.BIN", "f");
  FileLayer& files = drive.Files();
  char processBefore[4096];
  ASSERT_NE(getcwd(processBefore, sizeof processBefore), nullptr);

  ShortText current;
  ASSERT_EQ(files.CurrentDirectory(current), 0);
  EXPECT_EQ(current, "C:\\");
  ASSERT_EQ(files.ChangeDirectory("DATI\\SUB"), 0);
  ASSERT_EQ(files.CurrentDirectory(current), 0);
  EXPECT_EQ(current, "C:\\Dati\\Sub");  // spelled as on the host
  EXPECT_EQ(ContentOf(files, "IN.BIN"), "inner");
  EXPECT_EQ(ContentOf(files, "C:IN.BIN"), "inner");
  EXPECT_EQ(ContentOf(files, "\\IN.BIN"), "outer");
  EXPECT_EQ(ContentOf(files, "C:\\IN.BIN"), "outer");
  ASSERT_EQ(files.ChangeDirectory("C:"), 0);
  ASSERT_EQ(files.CurrentDirectory(current), 0);
  EXPECT_EQ(current, "C:\\Dati\\Sub");
  ASSERT_EQ(files.ChangeDirectory(".."), 0);
  ASSERT_EQ(files.CurrentDirectory(current), 0);
  EXPECT_EQ(current, "C:\\Dati");
  EXPECT_EQ(files.ChangeDirectory("FILE.BIN"), ENOTDIR);
  EXPECT_EQ(files.ChangeDirectory("MISSING"), ENOENT);
  ASSERT_EQ(files.CurrentDirectory(current), 0);
  EXPECT_EQ(current, "C:\\Dati");
  ASSERT_EQ(files.ChangeDirectory("C:\\"), 0);
  ASSERT_EQ(files.CurrentDirectory(current), 0);
  EXPECT_EQ(current, "C:\\");

  char processAfter[4096];
  ASSERT_NE(getcwd(processAfter, sizeof processAfter), nullptr);
  EXPECT_STREQ(processAfter, processBefore);
}

TEST(FileNames, StartingDirectoryComesFromTheHostPath) {
  TempDrive drive;
  drive.WriteFile("Alfa/Beta/HERE.BIN", "here");
  struct Case {
    std::string hostCwd;
    const char* expected;
  };
  const Case cases[] = {
      {drive.Root() + "/Alfa/Beta", "C:\\Alfa\\Beta"},
      {drive.Root() + "/Alfa/Beta/", "C:\\Alfa\\Beta"},
      {drive.Root(), "C:\\"},
      {"/", "C:\\"},  // outside the root: the root it is
  };
  for (const Case& c : cases) {
    HostFileLayer files(drive.Root(), c.hostCwd);
    ShortText current;
    ASSERT_EQ(files.CurrentDirectory(current), 0);
    EXPECT_EQ(current, c.expected) << c.hostCwd;
  }
  // A directory the drive-C names cannot spell, or a path too long for a name, is no current
  // directory to return to.
  std::string deep = "Alfa";
  for (int i = 0; i < 30; ++i) deep += "/Livello" + std::to_string(i % 10);
  drive.MakeDir(deep);
  drive.MakeDir("back\\slash");
  for (const std::string& where : {deep, std::string("back\\slash")}) {
    HostFileLayer unspellable(drive.Root(), drive.HostPath(where));
    ShortText current = "unchanged";
    EXPECT_NE(unspellable.CurrentDirectory(current), 0) << where;
    EXPECT_EQ(current, "unchanged");
  }

  HostFileLayer files(drive.Root() + "/", drive.Root() + "/Alfa/Beta");
  EXPECT_EQ(ContentOf(files, "HERE.BIN"), "here");
  EXPECT_EQ(ContentOf(files, "\\ALFA\\BETA\\HERE.BIN"), "here");

  // The program's own layer: C:\ is the host's "/".
  HostFileLayer whole("/", drive.Root() + "/Alfa");
  std::string expected = "C:" + drive.Root() + "\\Alfa";
  std::replace(expected.begin(), expected.end(), '/', '\\');
  ShortText current;
  ASSERT_EQ(whole.CurrentDirectory(current), 0);
  EXPECT_EQ(current, expected);
  EXPECT_EQ(ContentOf(whole, "BETA\\HERE.BIN"), "here");
  std::string absolute = expected.substr(2) + "\\BETA\\HERE.BIN";
  EXPECT_EQ(ContentOf(whole, ShortText(absolute)), "here");
  FoundEntry entry;
  // ".." at the host's root is the root: the climb reaches the drive from above.
  EXPECT_EQ(ContentOf(whole, ShortText("\\..\\.." + absolute)), "here");
}

TEST(FileNames, MakeDirectoryCreatesOneLevel) {
  TempDrive drive;
  drive.MakeDir("Esiste");
  drive.WriteFile("FILE.BIN", "f");
  FileLayer& files = drive.Files();
  EXPECT_EQ(files.MakeDirectory("NUOVA"), 0);
  EXPECT_TRUE(drive.Exists("NUOVA"));
  EXPECT_EQ(files.MakeDirectory("NUOVA"), EEXIST);
  EXPECT_EQ(files.MakeDirectory("ESISTE"), EEXIST);  // present under another case
  EXPECT_FALSE(drive.Exists("ESISTE"));
  EXPECT_EQ(files.MakeDirectory("FILE.BIN"), EEXIST);
  EXPECT_EQ(files.MakeDirectory("MANCA\\SUB"), ENOENT);
  EXPECT_FALSE(drive.Exists("MANCA"));
  EXPECT_EQ(files.MakeDirectory("C:\\"), EEXIST);
  ASSERT_EQ(files.ChangeDirectory("ESISTE"), 0);
  EXPECT_EQ(files.MakeDirectory("DENTRO"), 0);
  EXPECT_TRUE(drive.Exists("Esiste/DENTRO"));
}

TEST(FileNames, IdentifyTellsWhetherTwoNamesAreOneFile) {
  TempDrive drive;
  drive.WriteFile("Dir/ONE.BIN", "1");
  drive.WriteFile("TWO.BIN", "2");
  ASSERT_EQ(link(drive.HostPath("Dir/ONE.BIN").c_str(), drive.HostPath("LINKED.BIN").c_str()), 0);
  FileLayer& files = drive.Files();
  FileIdentity one, other;
  ASSERT_EQ(files.Identify("C:\\DIR\\ONE.BIN", one), 0);
  for (const char* name : {"dir\\one.bin", "DIR\\..\\DIR\\ONE.BIN", "LINKED.BIN"}) {
    ASSERT_EQ(files.Identify(name, other), 0) << name;
    EXPECT_EQ(other, one) << name;
  }
  ASSERT_EQ(files.Identify("TWO.BIN", other), 0);
  EXPECT_NE(other, one);
  EXPECT_EQ(files.Identify("NONE.BIN", other), ENOENT);
  // Only regular files are files; a name holding '/' is refused before any look-up.
  EXPECT_EQ(files.Identify("DIR", other), EISDIR);
  EXPECT_EQ(files.Identify("C:\\", other), EISDIR);
  ASSERT_EQ(mkfifo(drive.HostPath("PIPE").c_str(), 0600), 0);
  EXPECT_EQ(files.Identify("PIPE", other), EPERM);
  EXPECT_EQ(files.Identify("/JJ", other), EINVAL);
}

// Host paths are taken as spelled, from the host root of drive C or from the current directory.
TEST(FileNames, FindHostDirectory) {
  TempDrive drive;
  drive.WriteFile("Top/Sub/FILE.BIN", "1");
  drive.WriteFile("Top/Here/x.bin", "");
  HostFileLayer files(drive.Root(), drive.Root() + "/Top");
  struct Case {
    const char* path;
    int status;
  };
  const Case cases[] = {
      {"/Top", 0},
      {"/Top/Sub", 0},
      {"/", 0},
      {"Sub", 0},
      {".", 0},
      {"..", 0},
      {"Here/", 0},
      {"/TOP", ENOENT},
      {"sub", ENOENT},
      {"Top", ENOENT},
      {"/Sub", ENOENT},
      {"Sub/FILE.BIN", ENOTDIR},
      {"/Top/Sub/FILE.BIN/x", ENOTDIR},
      {"", EINVAL},
  };
  for (const Case& c : cases) EXPECT_EQ(files.FindHostDirectory(c.path), c.status) << c.path;
  // It follows the current directory of drive C.
  ASSERT_EQ(files.ChangeDirectory("SUB"), 0);
  EXPECT_EQ(files.FindHostDirectory("Sub"), ENOENT);
  EXPECT_EQ(files.FindHostDirectory("../Here"), 0);
}

}  // namespace
}  // namespace vorn
