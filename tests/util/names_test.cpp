#include "util/names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_drive.h"

namespace vorn {
namespace {

TEST(SplitPathTest, DirectoryNameAndExtension) {
  const std::string deep = "C:\\" + std::string(70, 'D') + "\\F.X";
  const struct {
    std::string path, directory, name, extension;
  } cases[] = {
      {"C:\\DIR\\SUB\\FILE.TXT", "C:\\DIR\\SUB\\", "FILE", ".TXT"},
      {"C:FILE", "C:", "FILE", ""},
      {"FILE.TAR.GZ", "", "FILE", ".TAR"},
      {"LONGFILENAME.TEXT", "", "LONGFILE", ".TEX"},
      {"\\", "\\", "", ""},
      {"..", "", "", ".."},
      {"A.", "", "A", "."},
      {"", "", "", ""},
      {".HIDDEN", "", "", ".HID"},
      {"DIR.EXT\\NAME", "DIR.EXT\\", "NAME", ""},  // a dot in front of the name is no extension
      {"A:B:C.D", "A:B:", "C", ".D"},
      {"C:\\DIR\\", "C:\\DIR\\", "", ""},
      {"X?*.<>", "", "X?*", ".<>"},  // nothing is tested
      {deep, deep.substr(0, 67), "F", ".X"},
  };
  for (const auto& c : cases) {
    ShortText directory = "junk", name = "junk", extension = "junk";
    SplitPath(ShortText(c.path), directory, name, extension);
    EXPECT_EQ(directory.str(), c.directory) << c.path;
    EXPECT_EQ(name.str(), c.name) << c.path;
    EXPECT_EQ(extension.str(), c.extension) << c.path;
  }
  ShortText same = "C:\\DIR\\FILE.TXT";
  ShortText name, extension;
  SplitPath(same, same, name, extension);
  EXPECT_EQ(same.str(), "C:\\DIR\\");
  EXPECT_EQ(name.str(), "FILE");
  EXPECT_EQ(extension.str(), ".TXT");
}

TEST(SplitPathTest, DirectoryPartIsTheWholeFolder) {
  std::string deep;
  for (int i = 0; i < 9; ++i) deep += "\\ABCDEFGH";
  deep = "C:" + deep + "\\";  // 83 characters: longer than the split keeps
  const struct {
    std::string path, directory;
  } cases[] = {
      {"C:\\DIR\\SUB\\FILE.TXT", "C:\\DIR\\SUB\\"},
      {"C:FILE", "C:"},
      {"C:\\FILE.TXT", "C:\\"},
      {"FILE.TXT", ""},
      {"SUB\\FILE.TXT", "SUB\\"},
      {"", ""},
      {deep + "OUT.BIN", deep},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryPart(ShortText(c.path)).str(), c.directory);
}

TEST(FileNamesTest, IsDeviceName) {
  for (const char* name : {"CON", "con.txt", "COM1", "COM4", "LPT1", "LPT9", "AUX", "NUL.X",
                           "C:\\DIR\\PRN.TXT", "prn", "C:nul", "lpt3.", "Aux.Dat"}) {
    EXPECT_TRUE(IsDeviceName(name)) << name;
  }
  for (const char* name : {"COM", "COM5", "COM0", "LPT0", "PRN1", "CONX", "C:\\CON\\FILE", "CO", "",
                           "NULL", "LPT", "COM1X", "XCON", " CON", "CON\\"}) {
    EXPECT_FALSE(IsDeviceName(name)) << name;
  }
}

TEST(FileNamesTest, FindForbiddenChar) {
  const struct {
    std::string text;
    bool withWildcards;
    int position;
  } cases[] = {
      {"FILE.TXT", false, 0},
      {"A?B", false, 0},
      {"C\\D.E", false, 0},
      {"A B", false, 2},
      {std::string("A\0B", 3), false, 2},
      {"C:\\X", false, 2},
      {"A<B,C", false, 4},    // "," is tried before "<"
      {"X\x01Y|", false, 4},  // the twelve characters come before the control bytes
      {"AB\xA7", false, 3},
      {"AB\"", false, 3},
      {"A?B", true, 2},
      {"A*B?C", true, 4},  // "?" is tried before "*"
      {"A*B", true, 2},
      {"A*B;", true, 4},
      {"X\tY?", true, 4},
      {"", false, 0},
      {"A\x7F\xFF\xE8.", false, 0},
      {"\x1F", false, 1},
      {std::string(254, 'A') + "=", false, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindForbiddenChar(ShortText(c.text), c.withWildcards), c.position)
        << c.text << " wildcards " << c.withWildcards;
  }
}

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

}  // namespace
}  // namespace vorn
