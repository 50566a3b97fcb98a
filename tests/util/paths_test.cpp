#include "util/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_drive.h"

namespace vorn {
namespace {

TEST(ShortenPathForDisplayTest, KeepsDriveAndTail) {
  const char* kLong = "C:\\DOCUMENTI\\LAVORO\\ARCHIVIO\\2023\\FILE.DAT";
  const struct {
    const char* path;
    int width;
    const char* shown;
  } cases[] = {
      {kLong, 42, kLong},
      {kLong, 255, kLong},
      {kLong, 40, "C:\\...\\LAVORO\\ARCHIVIO\\2023\\FILE.DAT"},
      {kLong, 30, "C:\\...\\ARCHIVIO\\2023\\FILE.DAT"},
      {kLong, 20, "C:\\...\\2023\\FILE.DAT"},
      {kLong, 15, "C:\\...\\FILE.DAT"},
      {kLong, 14, "C:\\"},
      {kLong, 12, "C:\\"},
      {kLong, 3, "C:\\"},
      {"\\UNO\\DUE\\TRE\\QUATTRO.TXT", 20, "...\\TRE\\QUATTRO.TXT"},
      {"\\UNO\\DUE\\TRE\\QUATTRO.TXT", 15, "...\\QUATTRO.TXT"},
      {"\\UNO\\DUE\\TRE\\QUATTRO.TXT", 10, ""},
      {"\\UNO\\DUE\\TRE\\QUATTRO.TXT", 0, ""},
      {"NOMEFILELUNGHISSIMO", 15, ""},
      {"C:NOMEFILELUNGHISSIMO", 15, "C:\\"},
      {"C:\\AB\\CD\\EF", 10, "C:\\...\\EF"},
      {"C:\\AB\\CD\\EF", 11, "C:\\AB\\CD\\EF"},
      {"x:\\AB\\CD\\EF", 9, "x:\\...\\EF"},  // any character before ":" is a drive
      {" :\\AB\\CD\\EF", 9, "...\\CD\\EF"},  // but a blank is none
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortenPathForDisplay(c.path, static_cast<std::uint8_t>(c.width)).str(), c.shown)
        << c.path << " width " << c.width;
  }
}

TEST(ShortenPathForDisplayTest, NeverWiderThanTheWidthFrom3On) {
  const std::string deep = "C:\\" + std::string(100, 'A') + "\\B\\" + std::string(120, 'C');
  for (const std::string& path :
       {std::string("C:\\DOCUMENTI\\LAVORO\\ARCHIVIO\\2023\\FILE.DAT"),
        std::string("\\UNO\\DUE\\TRE\\QUATTRO.TXT"), std::string("A\\B\\C\\D\\E\\F\\G\\H\\I\\J"),
        deep, std::string(255, '\\')}) {
    for (int width = 3; width <= 255; ++width) {
      ShortText shown = ShortenPathForDisplay(ShortText(path), static_cast<std::uint8_t>(width));
      ASSERT_LE(shown.size(), static_cast<std::size_t>(width)) << path << " width " << width;
      if (path.size() <= static_cast<std::size_t>(width)) {
        ASSERT_EQ(shown.str(), path);
      }
    }
  }
}

TEST(CheckDirectoryPathTest, FaultPositions) {
  const struct {
    std::string path;
    int fault;
  } cases[] = {
      {"", 1},
      {".", 1},
      {"A.", 2},
      {"C:", 0},
      {"C:\\DIR\\SUB", 0},
      {"DIR\\SUB", 0},
      {"C:\\..\\X", 0},
      {"C:\\.\\X", 0},
      {"C:\\DIR\\X?.*", 0},
      {"ABCDEFGH.XYZ", 0},
      {"A<B\\C", 0},
      {"C:\\DIR\\SUB\\", 11},
      {"\\", 1},
      {"C:\\", 3},
      {"1:\\DIR", 1},
      {"C:\\DI?R\\X", 6},
      {"C:\\A<B", 5},
      {"C:\\A B", 5},
      {"C:\\\\DIR", 3},
      {"C:\\DIR\\\\X", 7},
      {"C:\\A...B", 5},
      {"C:\\A.B.C\\D", 7},
      {"C:\\A\\B.C.D", 9},
      {"C:\\CON\\X", 4},
      {"C:\\COM1.TXT", 4},
      {"C:\\LONGNAME9\\X", 4},
      {"C:\\DIR.LONG\\X", 4},
      {"ABCDEFGHI", 1},
      // Beyond the published table.
      {"C:..\\X", 0},
      {"..\\..\\X", 0},
      {"\\DIR", 0},
      {"c:\\dir", 0},
      {"C:\\X\\..", 7},
      {":\\DIR", 1},  // the drive must be a letter
      {"C:\\X:Y", 5},
      {"CC:\\X", 3},
      {"C:\\A*\\B", 5},
      {"C:\\A?*\\B", 5},
      {"C:\\DIR\\PRN", 8},
      {"C:\\DIR\\A.B.", 11},
      {"DIR\\A.B.C", 8},
      {"\\\\", 1},
      {"C:\\AAAAAAAA.BBBB", 4},
      {"C:\\AAAAAAAA.BBB", 0},
      {std::string("C:\\A\x01"), 5},
      {std::string("C:\\A\xA7"), 5},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckDirectoryPath(ShortText(c.path)), c.fault) << c.path;
}

// The layer's current directory, which MakeDirectories must leave as it found it.
std::string Current(FileLayer& files) {
  ShortText path;
  EXPECT_EQ(files.CurrentDirectory(path), 0);
  return path.str();
}

TEST(MakeDirectoriesTest, CreatesWhatIsMissing) {
  test::TempDrive drive;
  HostFileLayer& files = drive.Files();
  EXPECT_EQ(MakeDirectories(files, "C:\\NUOVA\\SUB"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("NUOVA/SUB")));
  EXPECT_EQ(Current(files), "C:\\");

  // Only the missing part is created; the rest is entered.
  EXPECT_EQ(MakeDirectories(files, "\\NUOVA\\SUB\\DEEPER"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("NUOVA/SUB/DEEPER")));
  EXPECT_EQ(Current(files), "C:\\");

  ASSERT_EQ(files.ChangeDirectory("\\NUOVA"), 0);
  EXPECT_EQ(MakeDirectories(files, "A\\B"), 0);  // relative: under the current directory
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("NUOVA/A/B")));
  EXPECT_EQ(MakeDirectories(files, "C:C1"), 0);  // a drive without "\" is relative too
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("NUOVA/C1")));
  EXPECT_EQ(MakeDirectories(files, "..\\TOP"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("TOP")));
  EXPECT_EQ(MakeDirectories(files, "\\ROOTED"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("ROOTED")));
  EXPECT_FALSE(drive.Exists("NUOVA/ROOTED"));
  EXPECT_EQ(Current(files), "C:\\NUOVA");
}

TEST(MakeDirectoriesTest, StatusesAndTheCurrentDirectoryAfterwards) {
  test::TempDrive drive;
  drive.MakeDir("HAVE/SUB");
  drive.WriteFile("HAVE/FILE.TXT", "data");
  drive.WriteFile("HAVE/SUB/KEEP", "");
  HostFileLayer& files = drive.Files();
  const struct {
    const char* cwd;  // where the layer stands when MakeDirectories is called
    const char* path;
    int status;
  } cases[] = {
      {"\\", "C:\\HAVE\\SUB", -4},
      {"\\HAVE\\SUB", "C:\\HAVE\\SUB", -4},
      {"\\", "C:", -4},
      {"\\HAVE", "C:", -4},
      {"\\HAVE", "SUB", -4},
      {"\\HAVE\\SUB", "..\\SUB", -4},
      {"\\", "", 1},
      {"\\HAVE", "C:\\HAVE\\SUB\\", 12},
      {"\\HAVE", "C:\\HAVE\\X?\\Y", 10},
      {"\\", "C:\\HAVE\\FILE.TXT\\X", -3},
      {"\\HAVE", "FILE.TXT", -3},
      {"\\", "..\\X", -2},
      {"\\", "C:\\..\\X", -3},  // "\\.." is no ".." component
      {"\\HAVE", "D:\\X", -1},
      {"\\HAVE", "d:", -1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(files.ChangeDirectory(c.cwd), 0) << c.cwd;
    std::string before = Current(files);
    EXPECT_EQ(MakeDirectories(files, c.path), c.status) << c.path << " from " << c.cwd;
    EXPECT_EQ(Current(files), before) << c.path << " from " << c.cwd;
  }
  // None of the failures and refusals created anything.
  EXPECT_FALSE(drive.Exists("X"));
  EXPECT_FALSE(drive.Exists("HAVE/X"));
  EXPECT_FALSE(drive.Exists("HAVE/X?"));
  EXPECT_FALSE(drive.Exists("HAVE/SUB/SUB"));
  EXPECT_EQ(drive.ReadFile("HAVE/FILE.TXT"), "data");
}

// The copy engine's use: the folder of the destination without its final "\".
TEST(MakeDirectoriesTest, FoldersOfDestinations) {
  test::TempDrive drive;
  EXPECT_EQ(MakeDirectories(drive.Files(), "C:"), -4);  // for C:\FILE.TXT
  EXPECT_EQ(MakeDirectories(drive.Files(), ""), 1);     // for FILE.TXT
}

// A layer whose current directory cannot be read: nothing may be changed, since nothing could
// be put back.
struct LayerWithoutCurrentDirectory : FileLayer {
  int changes = 0;
  int creations = 0;
  void NoteTypedName(std::string_view) override {}
  int Open(const ShortText&, OpenMode, FileHandle&) override { return 1; }
  int Create(const ShortText&, FileHandle&) override { return 1; }
  int Seek(FileHandle, std::int64_t) override { return 1; }
  int ReadByte(FileHandle, std::uint8_t&) override { return 1; }
  int Read(FileHandle, void*, std::int64_t, std::int64_t&) override { return 1; }
  int Write(FileHandle, const void*, std::int64_t, std::int64_t&) override { return 1; }
  int Size(FileHandle, std::int64_t&) override { return 1; }
  int Position(FileHandle, std::int64_t&) override { return 1; }
  int Truncate(FileHandle) override { return 1; }
  int Close(FileHandle) override { return 1; }
  int GetAttributes(const ShortText&, FileAttributes&) override { return 1; }
  int SetAttributes(const ShortText&, const FileAttributes&) override { return 1; }
  int FindFirst(const ShortText&, FoundEntry&) override { return 1; }
  int Identify(const ShortText&, FileIdentity&) override { return 1; }
  int CurrentDirectory(ShortText&) override { return 36; }  // ENAMETOOLONG
  int ChangeDirectory(const ShortText&) override { return ++changes, 0; }
  int MakeDirectory(const ShortText&) override { return ++creations, 0; }
};

TEST(MakeDirectoriesTest, ChangesNothingWithoutACurrentDirectoryToReturnTo) {
  LayerWithoutCurrentDirectory files;
  EXPECT_EQ(MakeDirectories(files, "C:\\NEW\\SUB"), -3);
  EXPECT_EQ(files.changes, 0);
  EXPECT_EQ(files.creations, 0);
}

}  // namespace
}  // namespace vorn
