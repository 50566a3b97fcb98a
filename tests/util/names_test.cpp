/*
 * Checks how DOS-style paths are taken apart and how file names are tested for reserved devices
 * and forbidden characters. The tests share no state: each walks its own table of inputs and
 * expected results, so a new rule is covered by adding a row. Positions count from 1, and 0 means
 * nothing was found.
 */
#include "util/names.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(SplitPathTest, DirectoryNameAndExtension) {
  const std::string deep = "C:\\" + std::string(70, 'D') + "\\F.X";
  // The extension starts at the first dot and keeps four characters with the dot, so "FILE.TAR.GZ"
  // gives ".TAR"; the name keeps eight. The directory part of deep has 3 + 70 + 1 = 74 characters
  // and comes back cut to 67, yet name and extension still match.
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
    // Starting from "junk" proves that empty parts are written too, not just left alone.
    ShortText directory = "junk", name = "junk", extension = "junk";
    SplitPath(ShortText(c.path), directory, name, extension);
    EXPECT_EQ(directory.str(), c.directory) << c.path;
    EXPECT_EQ(name.str(), c.name) << c.path;
    EXPECT_EQ(extension.str(), c.extension) << c.path;
  }
  // The input also serves as the directory output, so storing the directory must not disturb the
  // name and extension.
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
  // The closing backslash or colon stays, so directory plus file name gives the path back.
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
  // The device must be the whole last name before the dot: a folder "CON", a leading blank or an
  // extra letter makes it ordinary.
  for (const char* name : {"COM", "COM5", "COM0", "LPT0", "PRN1", "CONX", "C:\\CON\\FILE", "CO", "",
                           "NULL", "LPT", "COM1X", "XCON", " CON", "CON\\"}) {
    EXPECT_FALSE(IsDeviceName(name)) << name;
  }
}

TEST(FileNamesTest, FindForbiddenChar) {
  // Search order decides the position, not the leftmost hit: in "A*B;" the ";" at 4 wins over the
  // "*" at 2.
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

}  // namespace
}  // namespace vorn
