// The services that reach the file layer by a name: file sizes and directory creation on a
// temporary drive C.
#include "platform/by_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/temp_drive.h"

namespace vorn {
namespace {

TEST(FileSizeByNameTest, SizesAndRefusals) {
  test::TempDrive drive;
  drive.WriteFile("EMPTY.BIN", "");
  drive.WriteFile("DATA.BIN", "12345");
  drive.WriteFile(".SECRET", "abc");
  drive.WriteFile("FILE", "xyz");
  drive.WriteFile("A1.DAT", "1");
  drive.WriteFile("X.TXT", "1");
  drive.WriteFile("*.TXT", "1");  // names a search would also match, spelled literally
  drive.WriteFile("A?.DAT", "1");
  drive.WriteFile("SUB/inner.bin", "1234567");
  drive.MakeDir("FOLDER");
  drive.WriteFile("LOCKED.BIN", "1234");
  std::filesystem::permissions(drive.HostPath("LOCKED.BIN"), std::filesystem::perms::owner_read);
  std::filesystem::create_symlink("DATA.BIN", drive.HostPath("LINK.BIN"));
  std::filesystem::create_directory_symlink("FOLDER", drive.HostPath("DIRLINK"));
  ASSERT_EQ(mkfifo(drive.HostPath("PIPE").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::int64_t size;
  } cases[] = {
      {"EMPTY.BIN", 0},
      {"DATA.BIN", 5},
      {".SECRET", 3},
      {"C:\\SUB\\INNER.BIN", 7},
      {"SUB\\INNER.BIN", 7},
      {"FILE", 3},
      {"LOCKED.BIN", 4},
      {"LINK.BIN", 5},  // a link counts as the file it leads to
      {"DIRLINK", -1},
      {"PIPE", -1},
      {"FILE.", -1},
      {"..", -1},
      {".", -1},
      {"*.TXT", -1},
      {"A?.DAT", -1},
      {"FOLDER", -1},
      {"SUB", -1},
      {"", -1},
      {"MISSING.BIN", -1},
      {"SUB\\MISSING.BIN", -1},
      {"D:\\DATA.BIN", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSizeByName(drive.Files(), c.name), c.size) << c.name;
}

TEST(FileSizeByNameTest, SizesPast2GiB) {
  test::TempDrive drive;
  drive.WriteFile("BIG.IMG", "");
  const std::int64_t size = 3LL * 1024 * 1024 * 1024 + 5;  // sparse: no blocks are written
  std::filesystem::resize_file(drive.HostPath("BIG.IMG"), static_cast<std::uintmax_t>(size));
  EXPECT_EQ(FileSizeByName(drive.Files(), "BIG.IMG"), size);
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
      {"\\HAVE", "D:\\X", -1},
      {"\\HAVE", "d:", -1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(files.ChangeDirectory(c.cwd), 0) << c.cwd;
    std::string before = Current(files);
    EXPECT_EQ(MakeDirectories(files, c.path), c.status) << c.path << " from " << c.cwd;
    EXPECT_EQ(Current(files), before) << c.path << " from " << c.cwd;
  }
  // ".." at the root is the root: a directory above it is made there.
  ASSERT_EQ(files.ChangeDirectory("\\"), 0);
  EXPECT_EQ(MakeDirectories(files, "..\\X"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("X")));
  EXPECT_EQ(MakeDirectories(files, "C:\\..\\Y"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("Y")));
  EXPECT_EQ(Current(files), "C:\\");
  ASSERT_EQ(rmdir(drive.HostPath("X").c_str()), 0);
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
  int OpenOrCreate(const ShortText&, FileHandle&) override { return 1; }
  int Seek(FileHandle, std::int64_t) override { return 1; }
  int ReadByte(FileHandle, std::uint8_t&) override { return 1; }
  int Read(FileHandle, void*, std::int64_t, std::int64_t&) override { return 1; }
  int Write(FileHandle, const void*, std::int64_t, std::int64_t&) override { return 1; }
  int Size(FileHandle, std::int64_t&) override { return 1; }
  int Position(FileHandle, std::int64_t&) override { return 1; }
  int Truncate(FileHandle) override { return 1; }
  int Close(FileHandle) override { return 1; }
  int FindFirst(const ShortText&, FoundEntry&) override { return 1; }
  int Identify(const ShortText&, FileIdentity&) override { return 1; }
  int IdentifyOpen(FileHandle, FileIdentity&) override { return 1; }
  int FindHostDirectory(std::string_view) override { return 1; }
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
