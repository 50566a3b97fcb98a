/*
 * Checks how a path is shortened to fit a display width, and where a directory path is reported as
 * faulty. A table fixes exact shortened results, and a sweep over many widths then checks the
 * length limit for several path shapes. The fault check yields a position counted from 1, or 0 for
 * an acceptable path.
 */
#include "util/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(ShortenPathForDisplayTest, KeepsDriveAndTail) {
  // The path has 42 characters, so width 42 shows it whole. Leading folders are dropped one by
  // one: "C:\...\FILE.DAT" needs 7 + 8 = 15, so width 14 leaves just the drive. Without a drive,
  // nothing is left.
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
  // Even with everything before it dropped, the 120-character last part needs 7 + 120 = 127
  // columns, so the sweep covers many widths too narrow for it.
  const std::string deep = "C:\\" + std::string(100, 'A') + "\\B\\" + std::string(120, 'C');
  for (const std::string& path :
       {std::string("C:\\DOCUMENTI\\LAVORO\\ARCHIVIO\\2023\\FILE.DAT"),
        std::string("\\UNO\\DUE\\TRE\\QUATTRO.TXT"), std::string("A\\B\\C\\D\\E\\F\\G\\H\\I\\J"),
        deep, std::string(255, '\\')}) {
    // The sweep starts at 3 because a bare "C:\" already takes three characters. The counter is an
    // int since an 8-bit one would wrap from 255 to 0 and never end the loop.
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
  // A bad character is reported at its own position, but a part that is too long or names a device
  // is reported at its start: "C:\DIR\PRN" gives 8. Wildcards pass in the last part, while
  // "C:\DI?R\X" fails at 6. A closing backslash is a fault as well, even in "C:\".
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

}  // namespace
}  // namespace vorn
