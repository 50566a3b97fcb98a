// The services that reach the file layer by a name: file sizes and directory creation on a
// temporary drive C.
#include "platform/by_name.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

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

// The status as a number: the statuses are the copy engine's old numbers, refusals positions.
int Made(FileLayer& files, const ShortText& path) {
  return static_cast<int>(MakeDirectories(files, path));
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
  EXPECT_EQ(Made(files, "C:\\NUOVA\\SUB"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("NUOVA/SUB")));
  EXPECT_EQ(Current(files), "C:\\");

  // Only the missing part is created; the rest is entered.
  EXPECT_EQ(Made(files, "\\NUOVA\\SUB\\DEEPER"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("NUOVA/SUB/DEEPER")));
  EXPECT_EQ(Current(files), "C:\\");

  ASSERT_EQ(files.ChangeDirectory("\\NUOVA"), 0);
  EXPECT_EQ(Made(files, "A\\B"), 0);  // relative: under the current directory
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("NUOVA/A/B")));
  EXPECT_EQ(Made(files, "C:C1"), 0);  // a drive without "\" is relative too
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("NUOVA/C1")));
  EXPECT_EQ(Made(files, "..\\TOP"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("TOP")));
  EXPECT_EQ(Made(files, "\\ROOTED"), 0);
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
    EXPECT_EQ(Made(files, c.path), c.status) << c.path << " from " << c.cwd;
    EXPECT_EQ(Current(files), before) << c.path << " from " << c.cwd;
  }
  // ".." at the root is the root: a directory above it is made there.
  ASSERT_EQ(files.ChangeDirectory("\\"), 0);
  EXPECT_EQ(Made(files, "..\\X"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(drive.HostPath("X")));
  EXPECT_EQ(Made(files, "C:\\..\\Y"), 0);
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
  EXPECT_EQ(Made(drive.Files(), "C:"), -4);  // for C:\FILE.TXT
  EXPECT_EQ(Made(drive.Files(), ""), 1);     // for FILE.TXT
}

// No directory is made through the path of the current directory: below one whose host path is
// longer than the kernel takes, and whose drive-C spelling no name can hold, the missing
// directories are made all the same, and nothing above it.
TEST(MakeDirectoriesTest, BelowACurrentDirectoryOfAnyLength) {
  test::TempDrive drive;
  int deepest = -1;
  const std::string deep = drive.MakeDeepDirectory(deepest);
  HostFileLayer files(drive.Root(), deep);
  ShortText current;
  ASSERT_EQ(files.CurrentDirectory(current), ENAMETOOLONG);
  EXPECT_EQ(Made(files, "NEW\\SUB"), 0);
  EXPECT_EQ(Made(files, "NEW\\SUB"), -4);
  EXPECT_EQ(Made(files, "NEW\\..\\OTHER"), 0);
  struct stat info {};
  EXPECT_EQ(fstatat(deepest, "NEW/SUB", &info, 0), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(fstatat(deepest, "OTHER", &info, 0), 0);
  EXPECT_FALSE(drive.Exists("NEW"));
  close(deepest);
}

// A new directory is spelled as the name that asks for it was typed, whatever another name typed
// for a component of the same letters; a directory already there is entered as it is spelled.
TEST(MakeDirectoriesTest, EachNewDirectorySpelledAsItsOwnNameTypedIt) {
  test::TempDrive drive;
  drive.MakeDir("Have");
  HostFileLayer& files = drive.Files();
  files.NoteTypedName("New\\SUB\\o.bin");
  files.NoteTypedName("sub\\f.bin");
  files.NoteTypedName("new\\x.bin");  // a name of the same letters, typed after
  files.NoteTypedName("c:\\HAVE\\Deeper\\p.bin");
  files.NoteTypedName("Lone\\Sub\\q.bin");
  EXPECT_EQ(Made(files, "NEW\\SUB"), 0);
  EXPECT_EQ(Made(files, "C:\\HAVE\\DEEPER"), 0);
  EXPECT_EQ(Made(files, "SUB"), 0);
  const auto names = [&drive](const std::string& under) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(drive.HostPath(under))) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(names(""), (std::vector<std::string>{"Have", "New", "sub"}));
  EXPECT_EQ(names("New"), (std::vector<std::string>{"SUB"}));
  EXPECT_EQ(names("Have"), (std::vector<std::string>{"Deeper"}));
}

}  // namespace
}  // namespace vorn
