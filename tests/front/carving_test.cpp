// Carving in one run: a copy through a footer (/F), a file of its own for each hit (/O), the
// listing of positions and lengths, and positions typed as the hit rows show them.
#include "front/carving.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "front/items.h"
#include "front_run.h"
#include "support/scripted_console.h"

namespace vorn::test {
namespace {

struct ListingRun {
  int exitCode = -1;
  std::string out;  // the list
  std::string err;  // the screen's rows once the listing started
};

ListingRun List(TempDrive& drive, const std::vector<std::string>& arguments) {
  ListingRun run;
  std::unique_ptr<Console> console = MakeScriptedConsole({}, run.out, run.err);
  run.exitCode = RunVorn(arguments, *console, drive.Files());
  return run;
}

// Filler with each text put at its 0-based offset.
std::string Planted(std::size_t size,
                    std::initializer_list<std::pair<std::size_t, std::string_view>> pieces) {
  std::string data = Filler(size);
  for (const auto& [at, text] : pieces) data.replace(at, text.size(), text);
  return data;
}

const char kMissingRow[] = "Stringa di chiusura non trovata: copia non eseguita.\n";

TEST(Carving, PerHitNames) {
  const struct {
    std::string_view outfile;
    std::int64_t position;
    std::string_view name;
  } cases[] = {
      {"CARVE\\PNG.PNG", 1001, "CARVE\\PNG_1001.PNG"},
      {"CARVE\\HIT", 1001, "CARVE\\HIT_1001"},
      {"C:\\X.Y\\HIT", 7, "C:\\X.Y\\HIT_7"},  // a dot of a directory is no extension
      {"A.TAR.GZ", 12, "A.TAR_12.GZ"},        // from the last dot
      {"C:OUT.BIN", 3, "C:OUT_3.BIN"},
      {"C:OUT", 3, "C:OUT_3"},
      {"DIR\\.HIDDEN", 5, "DIR\\_5.HIDDEN"},
      {"OUT.", 9, "OUT_9."},
      {"carve\\png.png", 4294967297, "carve\\png_4294967297.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PerHitName(c.outfile, c.position), c.name) << c.outfile;
  }
}

TEST(Carving, DottedNumbersStrictlyInGroupsOfThree) {
  const struct {
    std::string_view item;
    bool accepted;
    std::int64_t value;
  } cases[] = {
      {"/S4.295.125.526", true, 4295125526},
      {"/S1.234", true, 1234},
      {"/S999.999", true, 999999},
      {"/S1.000.000", true, 1000000},
      {"/S9.223.372.036.854.775.807", true, 9223372036854775807},
      {"/S9.223.372.036.854.775.808", false, 0},
      {"/S1.23", false, 0},
      {"/S01.234", false, 0},
      {"/S0.123", false, 0},
      {"/S1..234", false, 0},
      {"/S1.234.", false, 0},
      {"/S.234", false, 0},
      {"/S1234.567", false, 0},
      {"/S1.2345", false, 0},
      {"/S1.23a", false, 0},
      {"/S1.-23", false, 0},
      {"/S.", false, 0},
  };
  for (const auto& c : cases) {
    std::int64_t value = -7;
    EXPECT_EQ(ReadOptionNumber(ShortText(c.item), kLargestPosition, value, true), c.accepted)
        << c.item;
    EXPECT_EQ(value, c.accepted ? c.value : -7) << c.item;
  }
  // The plain form alone where no position is meant.
  std::int64_t value = -7;
  EXPECT_FALSE(ReadOptionNumber(ShortText("/Q1.000"), kLargestHitCap, value));
}

TEST(Carving, DottedNumbersInRuns) {
  TempDrive drive;
  drive.WriteSparseFile("DISK.IMG", 4'295'200'000,
                        {{4'295'125'525, "KEY=abcdefgh"}, {4'295'125'600, "KEY="}});
  // /S, /E, /C and /N as the rows show them.
  const ListingRun listed =
      List(drive, {"DISK.IMG", "-\"KEY=\"", "/L", "/Q", "/S4.295.125.526", "/E4.295.125.604"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, "4295125526\n4295125601\n");
  const ListingRun counted =
      List(drive, {"DISK.IMG", "-\"KEY=\"", "/L", "/Q", "/S4.295.125.527", "/C1.000"});
  EXPECT_EQ(counted.out, "4295125601\n") << counted.err;
  const RunResult copied =
      RunIn(drive, {"DISK.IMG", "+OUT.BIN", "-\"KEY=\"", "/S4.295.125.000", "/N1.0", "/-L"});
  EXPECT_EQ(copied.exitCode, 1);
  EXPECT_NE(copied.transcript.find("Valore per l' opzione /N errato: /N1.0\n"), std::string::npos)
      << copied.transcript;
  const RunResult copiedDotted =
      RunIn(drive, {"DISK.IMG", "+OUT.BIN", "-\"KEY=\"", "/S4.295.125.000", "/N1.012"});
  EXPECT_EQ(copiedDotted.exitCode, 0) << copiedDotted.transcript;
  EXPECT_EQ(drive.ReadFile("OUT.BIN").substr(0, 12), "KEY=abcdefgh");
  EXPECT_EQ(drive.ReadFile("OUT.BIN").size(), 1012u);
  // Every wrong form is error 11 with the item quoted; /Q keeps its plain form.
  for (const std::string item : {"/S1.23", "/S01.234", "/S1..234", "/S1.234.", "/E1.2.3", "/C12.34",
                                 "/N1.2345", "/Q1.000"}) {
    const RunResult run = RunIn(drive, {"DISK.IMG", "+OUT2.BIN", "-\"KEY=\"", item});
    EXPECT_EQ(run.exitCode, 1) << item;
    EXPECT_EQ(run.transcript,
              "\nValore per l' opzione " + item.substr(0, 2) + " errato: " + item + "\n")
        << item;
  }
}

// <HDR at 101 closed by END> at 201; <HDR at 1001 closed at 5001 (past a window and a first
// block of its own); <HDR at 8001 never closed.
std::string Carvable() {
  return Planted(90'000, {{100, "<HDR"},
                          {200, "END>"},
                          {1000, "<HDR"},
                          {5000, "END>"},
                          {70'000, "END>"},
                          {8000, "<HDR"}});
}

TEST(Carving, ListingWithFooterGivesPositionsAndLengths) {
  // The last footer lies 62.000 bytes past the third header: found in a block after the first.
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"/Q"}, "101 104\n1001 4004\n8001 62004\n"},
      {{"/Q2"}, "101 104\n1001 4004\n"},
      // /N is the most a copy takes: the footer must end within it, its last byte included.
      {{"/Q", "/N4004"}, "101 104\n1001 4004\n8001\n"},
      {{"/Q", "/N4003"}, "101 104\n1001\n8001\n"},
      {{"/Q", "/N104"}, "101 104\n1001\n8001\n"},
      {{"/Q", "/N103"}, "101\n1001\n8001\n"},
      // Backwards the hits come from the end, the footers are still looked for forwards.
      {{"/Q", "/R"}, "8001 62004\n1001 4004\n101 104\n"},
      // The search's range does not bound the footer: the file does.
      {{"/Q", "/E1004"}, "101 104\n1001 4004\n"},
      // /O changes nothing in a list: no file is made.
      {{"/Q", "/O", "+OUT.BIN"}, "101 104\n1001 4004\n8001 62004\n"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", Carvable());
    std::vector<std::string> arguments = {"DATA.BIN", "-\"<HDR\"", "/F\"END>\"", "/L"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ListingRun run = List(drive, arguments);
    EXPECT_EQ(run.exitCode, 0) << Label(arguments) << run.err;
    EXPECT_EQ(run.out, c.out) << Label(arguments);
    EXPECT_EQ(run.err, "") << Label(arguments);
    EXPECT_FALSE(drive.Exists("OUT.BIN") || drive.Exists("OUT_101.BIN")) << Label(arguments);
  }
  // Without footers past the last header, its position stands alone.
  TempDrive drive;
  drive.WriteFile("DATA.BIN", Carvable().substr(0, 60'000));
  EXPECT_EQ(List(drive, {"DATA.BIN", "-\"<HDR\"", "/F\"END>\"", "/L", "/Q"}).out,
            "101 104\n1001 4004\n8001\n");
}

TEST(Carving, FooterMatchedAsTheSearchStringIs) {
  struct Case {
    std::string data;
    std::vector<std::string> arguments;
    std::string out;
  };
  const std::vector<Case> cases = {
      // A footer that overlaps the header, or lies inside it, does not close it.
      {Planted(300, {{10, "ABAB"}, {100, "BA"}}), {"-\"ABAB\"", "/F\"BA\""}, "11 92\n"},
      {Planted(300, {{10, "<HDR>"}, {50, "DR"}}), {"-\"<HDR>\"", "/F\"DR\""}, "11 42\n"},
      // It may begin right after the hit's last byte.
      {Planted(300, {{10, "<HDR>END"}}), {"-\"<HDR>\"", "/F\"END\""}, "11 8\n"},
      // The first occurrence, also where occurrences overlap.
      {Planted(300, {{10, "<H"}, {20, "EEEE"}}), {"-\"<H\"", "/F\"EE\""}, "11 12\n"},
      // /I folds the footer too; /J makes its "?" the jolly byte.
      {Planted(300, {{10, "<H"}, {20, "END>"}}), {"-\"<h\"", "/F\"end>\"", "/I"}, "11 14\n"},
      {Planted(300, {{10, "<H"}, {20, "END>"}}), {"-\"<H\"", "/F\"end>\""}, "11\n"},
      {Planted(300, {{10, "<H"}, {20, "E?D>"}, {40, "EXD>"}}),
       {"-\"<H\"", "/F\"E?D>\""},
       "11 14\n"},
      {Planted(300, {{10, "<H"}, {20, "EXD>"}}), {"-\"<H\"", "/F\"E?D>\"", "/J"}, "11 14\n"},
      // /J as given counts for the footer even when the string holds no "?".
      {Planted(300, {{10, "<H"}, {20, "EYD>"}}),
       {"-\"<H\"", "/Fx\"45 3F 44 3E\"", "/J"},
       "11 14\n"},
      // A footer that straddles the first block's end and a window edge inside a block.
      {Planted(70'000, {{0, "<H"}, {65'535, "END>"}}), {"-\"<H\"", "/F\"END>\""}, "1 65539\n"},
      {Planted(70'000, {{0, "<H"}, {2047, "END>"}}), {"-\"<H\"", "/F\"END>\""}, "1 2051\n"},
      // The file's last bytes.
      {Planted(300, {{0, "<H"}, {296, "END>"}}), {"-\"<H\"", "/F\"END>\""}, "1 300\n"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", c.data);
    std::vector<std::string> arguments = {"DATA.BIN", "/L"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ListingRun run = List(drive, arguments);
    EXPECT_EQ(run.exitCode, 0) << Label(arguments) << run.err;
    EXPECT_EQ(run.out, c.out) << Label(arguments);
  }
}

TEST(Carving, WrongFooters) {
  struct Case {
    std::vector<std::string> arguments;
    std::string row;
  };
  const std::vector<Case> cases = {
      {{"/F\"\""}, "Stringa da cercare non valida, in input : /F\"\""},
      {{"/F\""}, "Stringa da cercare non valida, in input : /F\""},
      {{"/F\"END"}, "Stringa da cercare non valida, in input : /F\"END"},
      {{"/Fx\"\""}, "Stringa da cercare non valida, in input : /FX\"\""},
      {{"/Fx\"4G\""}, "Stringa da cercare non valida, in input : /FX\"4G\""},
      {{"/fx\"454\""}, "Stringa da cercare non valida, in input : /FX\"454\""},
      {{"/Fx\"45 4E 44 \"", "/F\"X\""}, "Opzione ripetuta: /F\"X\""},
      // Taken whole, blanks and "/" included, and quoted as it stands.
      {{"/Fx\"45 4 E\""}, "Stringa da cercare non valida, in input : /FX\"45 4 E\""},
      {{"/F\"END\"", "/F\"a/b c\""}, "Opzione ripetuta: /F\"A/B C\""},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", Carvable());
    std::vector<std::string> arguments = {"DATA.BIN", "+OUT.BIN", "-\"<HDR\""};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult run = RunIn(drive, arguments);
    EXPECT_EQ(run.exitCode, 1) << Label(arguments);
    EXPECT_EQ(run.transcript, "\n" + c.row + "\n") << Label(arguments);
    EXPECT_FALSE(drive.Exists("OUT.BIN"));
  }
  // /F followed by anything else is no footer: a name, as before.
  TempDrive drive;
  const RunResult other = RunIn(drive, {"DATA.BIN", "+OUT.BIN", "-\"<HDR\"", "/FOO"});
  EXPECT_EQ(other.transcript, "\nTroppi parametri o parametro errato: /FOO\n");
}

TEST(Carving, WholeFooterArgumentWithBlanksAndSlashes) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", Planted(300, {{10, "<H"}, {30, "E/N D>"}}));
  const ListingRun run = List(drive, {"DATA.BIN", "-\"<H\"", "/F\"E/N D>\"", "/L"});
  EXPECT_EQ(run.out, "11 26\n") << run.err;
  const ListingRun hex = List(drive, {"DATA.BIN", "-\"<H\"", "/fX\"45 2F 4E\t20 44 3E\"", "/L"});
  EXPECT_EQ(hex.out, "11 26\n") << hex.err;
}

TEST(Carving, CopiesThroughTheFooterAndSkipsHitsWithoutOne) {
  TempDrive drive;
  const std::string data = Carvable();
  drive.WriteFile("DATA.BIN", data);
  const RunResult run =
      RunIn(drive, {"DATA.BIN", "+OUT.BIN", "-\"<HDR\"", "/F\"END>\"", "/Q", "/N10000"});
  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), data.substr(100, 104) + data.substr(1000, 4004));
  // The echo says where the copies end.
  EXPECT_NE(run.transcript.find("10.000 bytes a partire dalla posizione in cui viene trovata la "
                                "stringa.\nfino alla stringa di chiusura -->END>\n\n"),
            std::string::npos)
      << run.transcript;
  // The third hit is shown, then the row, and nothing of it copied; the run goes on to its end.
  const std::string third = "Stringa trovata n\xB0: *** 3    Posizione del byte *** 8.001\n";
  const std::size_t at = run.transcript.find(third);
  ASSERT_NE(at, std::string::npos) << run.transcript;
  EXPECT_EQ(run.transcript.substr(at + third.size()),
            kMissingRow + Separator() + "\nOperazione di ricerca completata\n");
  // No question for a hit that will not be copied: the one key answers the first hit.
  TempDrive asked;
  asked.WriteFile("DATA.BIN", Planted(300, {{10, "<H"}, {100, "<H"}, {120, "END>"}}));
  const RunResult confirmed =
      RunIn(asked, {"DATA.BIN", "+OUT.BIN", "-\"<H\"", "/F\"END>\"", "/Q", "/P", "/N50"},
            KeyScript{"s", {}});
  EXPECT_EQ(confirmed.exitCode, 0) << confirmed.transcript;
  EXPECT_EQ(asked.ReadFile("OUT.BIN"), "<H" + Filler(300).substr(102, 18) + "END>");
}

TEST(Carving, OneFilePerHit) {
  TempDrive drive;
  const std::string data = Carvable();
  drive.WriteFile("DATA.BIN", data);
  drive.MakeDir("carve");
  const RunResult run =
      RunIn(drive, {"DATA.BIN", "+carve/hit.bin", "-\"<HDR\"", "/F\"END>\"", "/Q", "/O"});
  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  // Created as typed, the position put in; the outfile's own name never made.
  EXPECT_EQ(drive.ReadFile("carve/hit_101.bin"), data.substr(100, 104));
  EXPECT_EQ(drive.ReadFile("carve/hit_1001.bin"), data.substr(1000, 4004));
  EXPECT_EQ(drive.ReadFile("carve/hit_8001.bin"), data.substr(8000, 62004));
  EXPECT_FALSE(drive.Exists("carve/hit.bin"));
  EXPECT_NE(run.transcript.find("Posizione del byte *** 1.001\n"
                                "scrivendo nel file di destinazione : CARVE\\HIT_1001.BIN\n"),
            std::string::npos)
      << run.transcript;

  // Again: the first file of a hit that exists ends the run without /A, before anything of it
  // is written; /Q above 1 does not make them append.
  const RunResult again =
      RunIn(drive, {"DATA.BIN", "+carve/hit.bin", "-\"<HDR\"", "/F\"END>\"", "/Q", "/O"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.transcript.find("\n\nFile di destinazione gi\xE0 presente: CARVE\\HIT_101.BIN\n"),
            std::string::npos)
      << again.transcript;
  EXPECT_EQ(drive.ReadFile("carve/hit_101.bin"), data.substr(100, 104));
  // With /A each is appended to.
  const RunResult appended = RunIn(
      drive, {"DATA.BIN", "+carve/hit.bin", "-\"<HDR\"", "/F\"END>\"", "/Q2", "/O", "/A", "/R"});
  EXPECT_EQ(appended.exitCode, 0) << appended.transcript;
  EXPECT_EQ(drive.ReadFile("carve/hit_8001.bin"),
            data.substr(8000, 62004) + data.substr(8000, 62004));
  EXPECT_EQ(drive.ReadFile("carve/hit_1001.bin"),
            data.substr(1000, 4004) + data.substr(1000, 4004));
  EXPECT_EQ(drive.ReadFile("carve/hit_101.bin"), data.substr(100, 104));
  EXPECT_FALSE(drive.Exists("carve/hit.bin"));
}

TEST(Carving, OneFilePerHitWithoutFooterAndItsGuard) {
  TempDrive drive;
  const std::string data = Planted(5000, {{10, "<H"}, {3000, "<H"}});
  drive.WriteFile("DATA.BIN", data);
  // /N or the file's end, as every copy; the name without extension gets the position at its end.
  const RunResult run = RunIn(drive, {"DATA.BIN", "+PIECE", "-\"<H\"", "/Q", "/O", "/N100"});
  ASSERT_EQ(run.exitCode, 0) << run.transcript;
  EXPECT_EQ(drive.ReadFile("PIECE_11"), data.substr(10, 100));
  EXPECT_EQ(drive.ReadFile("PIECE_3001"), data.substr(3000, 100));
  const RunResult toEnd = RunIn(drive, {"DATA.BIN", "+END.BIN", "-\"<H\"", "/Q", "/O"});
  ASSERT_EQ(toEnd.exitCode, 0) << toEnd.transcript;
  EXPECT_EQ(drive.ReadFile("END_3001.BIN"), data.substr(3000));
  EXPECT_EQ(drive.ReadFile("END_11.BIN"), data.substr(10));

  // A hit's file that is the searched file is refused as the outfile would be: nothing written.
  TempDrive same;
  same.WriteFile("DATA_11.BIN", data);
  const RunResult refused =
      RunIn(same, {"DATA_11.BIN", "+DATA.BIN", "-\"<H\"", "/Q", "/O", "/A", "/N5"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.transcript.find(
                "\n\nIl file su cui cercare e quello di outfile, devono essere diversi\n"),
            std::string::npos)
      << refused.transcript;
  EXPECT_EQ(same.ReadFile("DATA_11.BIN"), data);
  // A name with blanks, as the shell passes it: each hit's file beside it, blanks kept.
  drive.MakeDir("carve dir");
  const RunResult blanks =
      RunIn(drive, {"DATA.BIN", "+carve dir/piece 1.bin", "-\"<H\"", "/Q", "/O", "/N2"});
  EXPECT_EQ(blanks.exitCode, 0) << blanks.transcript;
  EXPECT_EQ(drive.ReadFile("carve dir/piece 1_11.bin"), "<H");
  EXPECT_EQ(drive.ReadFile("carve dir/piece 1_3001.bin"), "<H");
  EXPECT_FALSE(drive.Exists("carve dir/piece 1.bin"));
  // /-O, the last wins: one outfile as before.
  const RunResult off = RunIn(drive, {"DATA.BIN", "+ONE.BIN", "-\"<H\"", "/Q", "/O", "/-O", "/N2"});
  EXPECT_EQ(off.exitCode, 0) << off.transcript;
  EXPECT_EQ(drive.ReadFile("ONE.BIN"), "<H<H");
}

TEST(Carving, PerHitNameThatGrowsPastWhatANameHolds) {
  TempDrive drive;
  const std::string data = Planted(5000, {{10, "<H"}, {3000, "<H"}});
  drive.WriteFile("DATA.BIN", data);
  // A request holds "DATA.BIN", a blank, the hit's name, "/C2", "/I" and the position: 253
  // bytes for the name of the first hit, 257 for the second's, two digits longer twice.
  const std::string stem(230, 'n');
  const RunResult run =
      RunIn(drive, {"DATA.BIN", "+" + stem + ".BIN", "-\"<H\"", "/Q", "/O", "/N2"});
  EXPECT_EQ(run.exitCode, 1) << run.transcript;
  const std::string upper(stem.size(), 'N');
  EXPECT_TRUE(drive.Exists(stem + "_11.BIN"));
  EXPECT_NE(run.transcript.find("\n" + Wrapped("Stringa non valida per il file di output : +" +
                                               upper + "_3001.BIN")),
            std::string::npos)
      << run.transcript;
  EXPECT_FALSE(drive.Exists(stem + "_3001.BIN"));
}

}  // namespace
}  // namespace vorn::test
