// Whole runs with search strings as users have them: a literal argument taken whole (control
// bytes, blanks, "/") and the hexadecimal literal, with the options that read the string.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_run.h"

namespace vorn::test {
namespace {

// No byte here is zero, so building the string from a plain literal keeps all eight bytes.
const std::string kPng = "\x89PNG\r\n\x1a\n";

// Filler with a PNG header at each of the 0-based offsets.
std::string WithPngHeaders(std::size_t size, std::initializer_list<std::size_t> offsets) {
  // Each header overwrites filler rather than being inserted, so offsets stay true and the size
  // holds as long as a header ends within it. An offset past the end makes replace throw.
  std::string data = Filler(size);
  for (std::size_t at : offsets) data.replace(at, kPng.size(), kPng);
  return data;
}

// The position is passed as printed text: counted from 1, with a dot between thousands, so offset
// 2044 is "2.045". The closing newline keeps "101" from matching the start of a longer number.
std::string HitRow(int number, std::string_view position) {
  return "Stringa trovata n\xB0: *** " + std::to_string(number) + "    Posizione del byte *** " +
         std::string(position) + "\n";
}

TEST(SearchStrings, LiteralWithControlBytesForwards) {
  TempDrive drive;
  const std::string data = WithPngHeaders(6000, {100, 2044, 5000});
  drive.WriteFile("DISK.IMG", data);

  const RunResult run = RunIn(drive, {"DISK.IMG", "+OUT.BIN", "-\"" + kPng + "\"", "/Q", "/N12"});

  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_NE(run.transcript.find("\nCerco la stringa -->" + kPng + "\n"), std::string::npos);
  // Widths differ within the row (0x50 prints as 050, 0x89 as 89), so it is compared as exact
  // text.
  EXPECT_NE(run.transcript.find("Valori ASCII esadecimali : 89 050 04E 047 0D 0A 01A 0A \n"),
            std::string::npos)
      << run.transcript;
  std::size_t previous = 0;
  // Each search starts where the previous row was found, so the rows must also appear in this
  // order.
  for (const std::string& hit : {HitRow(1, "101"), HitRow(2, "2.045"), HitRow(3, "5.001")}) {
    const std::size_t at = run.transcript.find(hit, previous);
    ASSERT_NE(at, std::string::npos) << hit;
    previous = at;
  }
  // /N12 counts from the start of a hit: 8 header bytes and the 4 filler bytes after them.
  EXPECT_EQ(drive.ReadFile("OUT.BIN"),
            data.substr(100, 12) + data.substr(2044, 12) + data.substr(5000, 12));
}

TEST(SearchStrings, LiteralWithControlBytesBackwards) {
  TempDrive drive;
  const std::string data = WithPngHeaders(6000, {100, 2044, 5000});
  drive.WriteFile("DISK.IMG", data);

  const RunResult run =
      RunIn(drive, {"DISK.IMG", "+OUT.BIN", "-\"" + kPng + "\"", "/Q2", "/N8", "/R"});

  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  // Backwards, numbering starts at the hit nearest the end, so offset 5000 is number 1.
  const std::size_t first = run.transcript.find(HitRow(1, "5.001"));
  ASSERT_NE(first, std::string::npos) << run.transcript;
  EXPECT_NE(run.transcript.find(HitRow(2, "2.045"), first), std::string::npos);
  // /Q2 ends the search after two hits, so offset 100 is not reported under any number.
  EXPECT_EQ(run.transcript.find("Posizione del byte *** 101\n"), std::string::npos);
  // A reverse copy writes every range in file order.
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), kPng + kPng);
}

TEST(SearchStrings, LiteralWithBlanksAndSlashes) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "C:/Program Files/x and C:/Program Files/y");

  const RunResult run =
      RunIn(drive, {"DATA.BIN", "+OUT.BIN", "-\"C:/Program Files/\"", "/Q", "/N18"});

  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  // The literal is 17 bytes long; the 18th byte copied, x or y, tells the two hits apart.
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), "C:/Program Files/xC:/Program Files/y");
}

// A literal is never a host path, even where its text before a "/" names a directory.
TEST(SearchStrings, LiteralBesideADirectoryOfItsNameIsNoPath) {
  TempDrive drive;
  // These names are what precedes the "/" in -"data/x" and -x"data/x" once the option letters
  // before them are dropped: "data with its quote, and x"data for the second.
  drive.MakeDir("\"data");
  drive.MakeDir("x\"data");
  drive.WriteFile("DATA.BIN", "..data/x..data\\x..");

  RunResult run = RunIn(drive, {"DATA.BIN", "+OUT.BIN", "-\"data/x\"", "/Q", "/N6"});
  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_NE(run.transcript.find("Cerco la stringa -->data/x\n"), std::string::npos);
  // Only the spelling with "/" is copied, so the slash in the literal is not turned into a
  // backslash.
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), "data/x");

  // Typed, the line is cut at "/": the literal's first part names the directory, no infile.
  run = RunIn(drive, {}, KeyScript{"  DATA.BIN +OUT1.BIN -\"data/x\"\r", {}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.transcript.find(
                "\nIl file contenete la stringa da cercare deve occupare tra 1 e 255 bytes.\n"),
            std::string::npos)
      << run.transcript;
  EXPECT_FALSE(drive.Exists("OUT1.BIN"));

  // The x before the quote asks for hexadecimal digits, which "data/x" does not hold. The refusal
  // shows the argument in capitals.
  run = RunIn(drive, {"DATA.BIN", "+OUT2.BIN", "-x\"data/x\""});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.transcript.find("Stringa da cercare non valida, in input : -X\"DATA/X\"\n"),
            std::string::npos)
      << run.transcript;
}

TEST(SearchStrings, HexadecimalWithJollyByte) {
  TempDrive drive;
  // Three runs share FF D8 FF and differ in the fourth byte: E0, "?" and E1.
  drive.WriteFile("PHOTOS.IMG", "ab\xFF\xD8\xFF\xE0xx\xFF\xD8\xFF?yy\xFF\xD8\xFF\xE1zz");

  // Without /J "??" is the byte "?" itself.
  RunResult run = RunIn(drive, {"PHOTOS.IMG", "+ONE.BIN", "-x\"FF D8 FF ??\"", "/Q", "/N5"});
  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("ONE.BIN"), "\xFF\xD8\xFF?y");

  // The same string in small letters without blanks; with /J the fourth byte may be anything, so
  // all three runs are hits.
  run = RunIn(drive, {"PHOTOS.IMG", "+ALL.BIN", "-x\"ffd8ff??\"", "/Q", "/N5", "/J"});
  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_NE(run.transcript.find("    [jolly attivato]\n"), std::string::npos);
  EXPECT_EQ(drive.ReadFile("ALL.BIN"), "\xFF\xD8\xFF\xE0x\xFF\xD8\xFF?y\xFF\xD8\xFF\xE1z");
}

TEST(SearchStrings, HexadecimalIgnoringCase) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "..key=1..KEY=2..Key=3..k\xE9y=4");

  const RunResult run =
      RunIn(drive, {"DATA.BIN", "+OUT.BIN", "-x\"6b 65 79 3d\"", "/Q", "/N5", "/I"});

  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_NE(run.transcript.find("\nCerco la stringa -->KEY=\n"), std::string::npos);
  // The copy keeps the file's own case although the string is shown in capitals. The fourth
  // candidate has E9 in place of "e" and is no hit.
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), "key=1KEY=2Key=3");
}

TEST(SearchStrings, HexadecimalWithZeroBytes) {
  TempDrive drive;
  // The explicit length 9 keeps the closing zero bytes, which would otherwise end the string. The
  // literal is split after \x7F because "E" is a hexadecimal digit and would join the escape.
  const std::string data = std::string(
                               "\x7F"
                               "ELF\x02\x01\x01\x00\x00",
                               9) +
                           "...." +
                           std::string(
                               "\x7F"
                               "ELF\x01\x01\x01\x00\x00",
                               9);
  drive.WriteFile("DUMP.BIN", data);

  const RunResult run =
      RunIn(drive, {"DUMP.BIN", "+OUT.BIN", "-x\"7F454C46??01010000\"", "/J", "/Q", "/N9"});

  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  // The jolly byte is listed as 063, the code of "?", even with /J on.
  EXPECT_NE(run.transcript.find("Valori ASCII decimali : 127 069 076 070 063 001 001 000 000 \n"),
            std::string::npos)
      << run.transcript;
  // The second header starts at 13, after 9 header bytes and 4 dots; the jolly covers the byte
  // that is 02 in one and 01 in the other.
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), data.substr(0, 9) + data.substr(13, 9));
}

TEST(SearchStrings, HexadecimalInATypedLine) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xx\x1F\x8B\x08yy");

  // The first key answers the help's pause, the rest is the line.
  const RunResult run = RunIn(drive, {}, KeyScript{"  data.bin +out.bin -x\"1f8b08\"/n4\r", {}});

  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_NE(run.transcript.find("\nCerco la stringa -->\x1F\x8B\x08\n"), std::string::npos);
  // /n4 is read as an option though no blank parts it from the closing quote: three bytes found
  // and one after.
  EXPECT_EQ(drive.ReadFile("out.bin"), "\x1F\x8B\x08y");
}

}  // namespace
}  // namespace vorn::test
