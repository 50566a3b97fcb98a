// The item grammar: how parameters and typed lines turn into run settings, and which items are
// refused with which rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "front/items.h"
#include "front_run.h"
#include "platform/process.h"
#include "support/scripted_console.h"
#include "util/text.h"

namespace vorn::test {
namespace {

// Every field that differs from its initial value, in declaration order.
std::string Describe(const RunSettings& s) {
  // A default-constructed RunSettings supplies the starting numbers, so the numeric lines below
  // hold no defaults of their own. An option that sets a number to its starting value leaves no
  // trace in the text: /S1 yields an empty description.
  const RunSettings initial;
  std::string text;
  // The blank goes in front of a field, and only when text already stands there, so expected
  // strings have single blanks between fields and none at either end, as in "rangeEnd=5
  // endIsCount".
  auto add = [&text](const std::string& field) { text += (text.empty() ? "" : " ") + field; };
  if (s.copyLength != initial.copyLength) add("copyLength=" + std::to_string(s.copyLength));
  // The start is held zero-based, one less than the typed position: /S10 appears as rangeStart=9,
  // and /S9223372036854775807 as 9223372036854775806.
  if (s.rangeStart != initial.rangeStart) add("rangeStart=" + std::to_string(s.rangeStart));
  // The end is held as typed, without the subtraction the start gets: /E10 appears as rangeEnd=10.
  // /C fills the same field, so rangeEnd alone does not tell an end position from a byte count;
  // endIsCount does.
  if (s.rangeEnd != initial.rangeEnd) add("rangeEnd=" + std::to_string(s.rangeEnd));
  // A bare /Q stores the largest cap, 2147483647, so its description is the same as that of
  // /Q2147483647.
  if (s.maxHits != initial.maxHits) add("maxHits=" + std::to_string(s.maxHits));
  if (!s.outfile.empty()) add("outfile=" + s.outfile.str());
  if (!s.nomefile.empty()) add("nomefile=" + s.nomefile.str());
  // The string's bytes go in raw, without quotes or escapes. Expected texts therefore hold the
  // real control bytes, and a zero byte among them has to be built with std::string, since a plain
  // literal would end there.
  if (!s.searchString.empty()) add("searchString=" + s.searchString.str());
  if (s.confirm) add("confirm");
  if (s.endIsCount) add("endIsCount");
  if (s.jolly) add("jolly");
  if (s.ignoreCase) add("ignoreCase");
  // This flag starts out true, so it is its loss that is reported. /N clears it while setting the
  // length, which is why /N5 gives both "copyLength=5" and "!copyToEnd".
  if (!s.copyToEnd) add("!copyToEnd");
  if (s.reverse) add("reverse");
  if (s.append) add("append");
  return text;
}

struct ItemResult {
  std::string settings;    // Describe() after the last item, when no item ended the run
  std::string transcript;  // what the console shows
  int exitCode = -1;       // -1: the items were all taken
};

// Reads the arguments as the driver does, or (typed set) one typed line.
ItemResult ReadItems(TempDrive& drive, const std::vector<std::string>& parameters,
                     bool typed = false) {
  ItemResult result;
  RunSettings settings;
  std::unique_ptr<Console> console = MakeScriptedConsole({}, result.transcript);
  CommandState command{*console, drive.Files(), settings, {}, {}};
  try {
    if (typed) {
      command.rawText = std::string_view(parameters.at(0));
      command.commandText = UpperCaseText(command.rawText);
      RunItemLoop(command);
    } else {
      ReadCommandParameters(command, SplitArguments(drive.Files(), parameters));
    }
    result.settings = Describe(settings);
  } catch (const ProcessEnd& end) {
    result.exitCode = end.exitCode;
  }
  console->Flush();
  return result;
}

// An empty error means that all items are expected to be taken. A case with both strings empty
// thus expects success with every setting at its start, as for /S1 or for /J followed by /-J.
struct GrammarCase {
  std::vector<std::string> parameters;
  std::string settings;  // expected Describe(); unused when error is set
  std::string error;     // the expected message row, when an item ends the run
};

void CheckGrammar(const std::vector<GrammarCase>& cases, bool typed) {
  for (const GrammarCase& c : cases) {
    // Each case gets a new drive on which nothing is written. An item that names an infile for the
    // search string therefore finds no file, and the expected row is the one that asks for 1 to
    // 255 bytes.
    TempDrive drive;
    std::string label;
    // Brackets around each parameter keep blanks at its edges visible and show where one argument
    // ends, which matters in the cases about splitting.
    for (const std::string& p : c.parameters) label += "[" + p + "]";
    const ItemResult result = ReadItems(drive, c.parameters, typed);
    if (c.error.empty()) {
      // An exit code of -1 means no ProcessEnd was thrown. Accepted items must also print nothing,
      // hence the empty transcript expected below.
      EXPECT_EQ(result.exitCode, -1) << label << "\n" << result.transcript;
      EXPECT_EQ(result.settings, c.settings) << label;
      EXPECT_EQ(result.transcript, "") << label;
    } else {
      EXPECT_EQ(result.exitCode, 1) << label;
      // The transcript is compared whole: a blank line, the one message row, its line end. A
      // second message or any echo would fail the case, and the error texts are written without
      // their last line end because it is added here.
      EXPECT_EQ(result.transcript, "\n" + c.error + "\n") << label;
    }
  }
}

TEST(Items, OptionGrammar) {
  // The repetition cases depend on order. /S may be given again and the last one counts; /C may
  // follow /E or another /C and takes over the end; /E after either is refused. A repetition is
  // noticed before the value is judged, so /N1 followed by /N0 reports the repeated option and not
  // the bad number.
  const std::vector<GrammarCase> cases = {
      // Numbers: exactly the plain decimal form of 1 to 9223372036854775807 for positions and
      // lengths, of 1 to 2147483647 for the hit cap.
      {{"/S10"}, "rangeStart=9", ""},
      {{"/s10"}, "rangeStart=9", ""},
      {{"/S1"}, "", ""},
      {{"/S2147483647"}, "rangeStart=2147483646", ""},
      {{"/Q"}, "maxHits=2147483647", ""},
      {{"/q7"}, "maxHits=7", ""},
      {{"/n5"}, "copyLength=5 !copyToEnd", ""},
      {{"/e10"}, "rangeEnd=10", ""},
      {{"/c5"}, "rangeEnd=5 endIsCount", ""},
      {{"/S"}, "", "Valore per l' opzione /S errato: /S"},
      {{"/S0"}, "", "Valore per l' opzione /S errato: /S0"},
      {{"/S007"}, "", "Valore per l' opzione /S errato: /S007"},
      {{"/S+7"}, "", "Valore per l' opzione /S errato: /S+7"},
      {{"/S7X"}, "", "Valore per l' opzione /S errato: /S7X"},
      {{"/SIZE"}, "", "Valore per l' opzione /S errato: /SIZE"},
      {{"/Q0"}, "", "Valore per l' opzione /Q errato: /Q0"},
      {{"/Q01"}, "", "Valore per l' opzione /Q errato: /Q01"},
      {{"/Q-1"}, "", "Valore per l' opzione /Q errato: /Q-1"},
      {{"/q2147483648"}, "", "Valore per l' opzione /Q errato: /Q2147483648"},
      {{"/N99999999999"}, "copyLength=99999999999 !copyToEnd", ""},
      {{"/S40000000000"}, "rangeStart=39999999999", ""},
      {{"/S9223372036854775807"}, "rangeStart=9223372036854775806", ""},
      {{"/E9223372036854775807"}, "rangeEnd=9223372036854775807", ""},
      {{"/C9223372036854775807"}, "rangeEnd=9223372036854775807 endIsCount", ""},
      {{"/N9223372036854775807"}, "copyLength=9223372036854775807 !copyToEnd", ""},
      {{"/Q2147483647"}, "maxHits=2147483647", ""},
      {{"/S9223372036854775808"}, "", "Valore per l' opzione /S errato: /S9223372036854775808"},
      {{"/E9223372036854775808"}, "", "Valore per l' opzione /E errato: /E9223372036854775808"},
      {{"/C9223372036854775808"}, "", "Valore per l' opzione /C errato: /C9223372036854775808"},
      {{"/N9223372036854775808"}, "", "Valore per l' opzione /N errato: /N9223372036854775808"},
      {{"/N18446744073709551617"}, "", "Valore per l' opzione /N errato: /N18446744073709551617"},
      {{"/S09223372036854775807"}, "", "Valore per l' opzione /S errato: /S09223372036854775807"},
      {{"/Q4294967297"}, "", "Valore per l' opzione /Q errato: /Q4294967297"},
      {{"/E"}, "", "Valore per l' opzione /E errato: /E"},
      {{"/C-5"}, "", "Valore per l' opzione /C errato: /C-5"},
      // Repetitions.
      {{"/S5", "/S9"}, "rangeStart=8", ""},
      {{"/C5", "/C6"}, "rangeEnd=6 endIsCount", ""},
      {{"/E10", "/C5"}, "rangeEnd=5 endIsCount", ""},
      {{"/C5", "/E10"}, "", "Opzione ripetuta: /E10"},
      {{"/E10", "/E20"}, "", "Opzione ripetuta: /E20"},
      {{"/Q2", "/Q3"}, "", "Opzione ripetuta: /Q3"},
      {{"/Q", "/q"}, "", "Opzione ripetuta: /Q"},
      {{"/N1", "/N0"}, "", "Opzione ripetuta: /N0"},
      {{"+A.BIN", "+b.bin"}, "", "Opzione ripetuta: +B.BIN"},
      {{"-\"X\"", "-\"y\""}, "", "Opzione ripetuta: -\"Y\""},
      {{"/J", "/-J"}, "", ""},
      {{"/-R", "/R", "/P", "/-P", "/A"}, "reverse append", ""},
      // Glued items and letters in either case.
      {{"DATA.BIN/I/J"}, "nomefile=DATA.BIN jolly ignoreCase", ""},
      {{"data.bin/s10/q3"}, "rangeStart=9 maxHits=3 nomefile=DATA.BIN", ""},
      {{"+out.bin/a/p"}, "outfile=OUT.BIN confirm append", ""},
      {{"-\"Abc\"/i"}, "searchString=Abc ignoreCase", ""},
      {{"/I/-I/i"}, "ignoreCase", ""},
      // Items that look like options but are none are names.
      {{"/X"}, "nomefile=/X", ""},
      {{"/jj"}, "nomefile=/JJ", ""},
      {{"/-S"}, "nomefile=/-S", ""},
      {{"DATA.BIN", "/X"}, "", "Troppi parametri o parametro errato: /X"},
      {{"a.bin", "b.bin"}, "", "Troppi parametri o parametro errato: B.BIN"},
      {{"DATA.BIN/"}, "", "Troppi parametri o parametro errato: /"},
      // The output file.
      {{"+"}, "", "Stringa non valida per il file di output : +"},
      {{"+con"}, "", "Stringa non valida per il file di output : +CON"},
      {{"+LPT1"}, "", "Stringa non valida per il file di output : +LPT1"},
      {{"+DIR\\NUL.TXT"}, "", "Stringa non valida per il file di output : +DIR\\NUL.TXT"},
      {{"+CONX"}, "outfile=CONX", ""},
      // The search string: its typed case is kept.
      {{"-\"a\""}, "searchString=a", ""},
      {{"-\"\"\"\""}, "searchString=\"\"", ""},
      {{"/I", "-\"aBc\""}, "searchString=aBc ignoreCase", ""},
      {{"-"}, "", "Stringa da cercare non valida, in input : -"},
      {{"-\""}, "", "Stringa da cercare non valida, in input : -\""},
      {{"-\"\""}, "", "Stringa da cercare non valida, in input : -\"\""},
      {{"-con"}, "", "Stringa da cercare non valida, in input : -CON"},
      {{"-\"CON\""}, "searchString=CON", ""},
      // Anything not a literal names an infile; a literal cut at a blank is one.
      {{"DATA.BIN -\"A B\""},
       "",
       "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
      // Items after the failing one are not looked at.
      {{"/Q0", "/E1", "/E2"}, "", "Valore per l' opzione /Q errato: /Q0"},
  };
  CheckGrammar(cases, false);
}

// A message row as the console shows it, broken at column 80, without its last line end.
std::string AsShown(const std::string& row) {
  // Wrapped leaves a line end after the last row, and CheckGrammar adds one of its own, so one is
  // dropped here. Without that, the long messages would be expected with two.
  const std::string rows = Wrapped(row);
  return rows.substr(0, rows.size() - 1);
}

// An argument -"..." or -x"..." that holds more than its quotes is one item, whatever stands
// between them; every other argument is split at blanks and control bytes, then at "/".
TEST(Items, LiteralArgumentTakenWhole) {
  const std::string longest(252, 'L');
  const std::vector<GrammarCase> cases = {
      {{"-\"A B\""}, "searchString=A B", ""},
      {{"-\"Program Files\""}, "searchString=Program Files", ""},
      {{"-\"A\tB\""}, "searchString=A\tB", ""},
      {{"-\"\r\n\""}, "searchString=\r\n", ""},
      {{"-\"\x89PNG\r\n\x1a\n\""}, "searchString=\x89PNG\r\n\x1a\n", ""},
      {{"-\"C:/WINDOWS\""}, "searchString=C:/WINDOWS", ""},
      {{"-\"/S10\""}, "searchString=/S10", ""},
      {{"-\"say \"hi\" / \"bye\"\""}, "searchString=say \"hi\" / \"bye\"", ""},
      {{"-\" \""}, "searchString= ", ""},
      {{"-\"  \""}, "searchString=  ", ""},
      {{"-\"" + longest + "\""}, "searchString=" + longest, ""},
      {{"-\"" + longest + "L\""},
       "",
       AsShown("Troppi parametri o parametro errato: -\"" + std::string(253, 'L'))},
      {{"-x\"41 42\t43\""}, "searchString=ABC", ""},
      // Not whole: split as before.
      {{"-\"\""}, "", "Stringa da cercare non valida, in input : -\"\""},
      {{"-\"ABC\"/I"}, "searchString=ABC ignoreCase", ""},
      {{"-\"A B\"/I"},
       "",
       "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
      {{"-\"A B"}, "", "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
      {{"A.BIN +O.BIN -\"A B\""},
       "",
       "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
      {{"+O.BIN -\"A/B\""},
       "",
       "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
      // After "+" an argument with a blank is one name where its directory stands.
      {{"+O.BIN -\"A B\""}, "outfile=O.BIN -\"A B\"", ""},
      // Whole, and an item like any other: the search string given twice.
      {{"-\"A\"", "-\"B C\""}, "", "Opzione ripetuta: -\"B C\""},
  };
  CheckGrammar(cases, false);
}

// -x"..": pairs of hexadecimal digits or ?? (the jolly byte), blanks and tabs around pairs.
TEST(Items, HexadecimalLiteral) {
  // The item follows this text in upper case, the x and the digits included, so -x"0x41" is
  // expected back as -X"0X41".
  const std::string badString = "Stringa da cercare non valida, in input : ";
  // 125 bytes are the most that fit in one argument: 250 digits plus the dash, the x and two
  // quotes make 254 characters. A further pair makes 256, one too many, so the refused item below
  // is shown without its closing quote.
  std::string digits125;
  std::string bytes125;
  // Digits and bytes come from the same two half-byte values, which gives an expectation that does
  // not rely on the reader under test. For i = 1 they are 8 and 1: the digits "81" and the byte
  // 0x81. The pattern repeats after 16 bytes and yields neither a zero byte nor a '?'.
  for (int i = 0; i < 125; ++i) {
    const char* hex = "0123456789ABCDEF";
    digits125 += hex[(i * 7 + 1) % 16];
    digits125 += hex[i % 16];
    bytes125 += static_cast<char>(((i * 7 + 1) % 16) * 16 + i % 16);
  }
  const std::vector<GrammarCase> cases = {
      {{"-x\"89504E470D0A1A0A\""}, "searchString=\x89PNG\r\n\x1a\n", ""},
      {{"-X\"89504e470d0a1a0a\""}, "searchString=\x89PNG\r\n\x1a\n", ""},
      {{"-x\"1f8B08\""}, "searchString=\x1f\x8b\x08", ""},
      {{"-x\"7F 45 4C 46\""},
       "searchString=\x7f"
       "ELF",
       ""},
      {{"-x\" 7f\t45  4c 46 \""},
       "searchString=\x7f"
       "ELF",
       ""},
      {{"-x\"FFD8FF??\""}, "searchString=\xff\xd8\xff?", ""},
      {{"-x\"??\""}, "searchString=?", ""},
      {{"-x\"00\""}, std::string("searchString=") + '\0', ""},
      {{"-x\"00 41 00\""}, std::string("searchString=") + '\0' + 'A' + '\0', ""},
      {{"-x\"" + digits125 + "\""}, "searchString=" + bytes125, ""},
      {{"-x\"41\"/I"}, "searchString=A ignoreCase", ""},
      {{"-x\"8 9\""}, "", badString + "-X\"8 9\""},
      {{"-x\"?\""}, "", badString + "-X\"?\""},
      {{"-x\"?A\""}, "", badString + "-X\"?A\""},
      {{"-x\"41?\""}, "", badString + "-X\"41?\""},
      {{"-x\"123\""}, "", badString + "-X\"123\""},
      {{"-x\"4\""}, "", badString + "-X\"4\""},
      {{"-x\"GG\""}, "", badString + "-X\"GG\""},
      {{"-x\"0x41\""}, "", badString + "-X\"0X41\""},
      {{"-x\"41,42\""}, "", badString + "-X\"41,42\""},
      {{"-x\"\""}, "", badString + "-X\"\""},
      {{"-x\" \""}, "", badString + "-X\" \""},
      {{"-x\"41\r\n42\""}, "", badString + "-X\"41\r\n42\""},
      // 126 bytes do not fit in one argument.
      {{"-x\"" + digits125 + "41\""},
       "",
       AsShown("Troppi parametri o parametro errato: -X\"" + digits125 + "41")},
      // Not hexadecimal literals: names of infiles, as before.
      {{"-x\""}, "", "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
      {{"-xy\"41\""},
       "",
       "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
      {{"-x41"}, "", "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
  };
  CheckGrammar(cases, false);
}

// Calls the reader directly with the text between the quotes. The limit of 255 bytes can be
// reached only this way, since an argument has room for no more than 125.
TEST(Items, HexadecimalLiteralBytesAsTheyAreRead) {
  struct Case {
    std::string digits;
    bool accepted;
    std::string bytes;
  };
  const Case cases[] = {
      {"", false, ""},
      {"\t", false, ""},
      {"0", false, ""},
      {"000", false, ""},
      {"00", true, std::string(1, '\0')},
      {"aAfF", true, "\xaa\xff"},
      {"? ?", false, ""},
      {"??3f3F", true, "???"},
      {"4 1", false, ""},
      {"41\x01", false, ""},
      {std::string(510, 'F'), true, std::string(255, '\xff')},
      {std::string(512, 'F'), false, ""},
  };
  for (const Case& c : cases) {
    // The starting text shows two things: a refused literal leaves the caller's string as it was,
    // and an accepted one replaces it instead of being appended.
    ShortText bytes("unchanged");
    EXPECT_EQ(ReadHexLiteral(c.digits, bytes), c.accepted) << c.digits;
    EXPECT_EQ(bytes.str(), c.accepted ? c.bytes : "unchanged") << c.digits;
  }
}

TEST(Items, TypedLineKeepsTheCaseOfTheStringWhereverItStands) {
  // Each case is one whole line, blanks and all. -"A B" is cut to -"A, which lacks its closing
  // quote and so counts as the name of an infile. Messages use the upper-cased line, so the
  // repeated -"c" is reported as -"C".
  const std::vector<GrammarCase> cases = {
      {{"DATA.BIN +OUT.BIN /-J -\"Ab\""}, "outfile=OUT.BIN nomefile=DATA.BIN searchString=Ab", ""},
      {{" \tdata.bin   -\"x-Y\"/q2  +o.bin"},
       "maxHits=2 outfile=O.BIN nomefile=DATA.BIN searchString=x-Y",
       ""},
      {{"-\"aB\" -\"c\""}, "", "Opzione ripetuta: -\"C\""},
      {{"DATA.BIN +OUT.BIN -\"A B\""},
       "",
       "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
      // The hexadecimal literal; a typed line has no arguments, so a blank cuts it as any item.
      {{"data.bin +o.bin -x\"4142\"/i"},
       "outfile=O.BIN nomefile=DATA.BIN searchString=AB ignoreCase",
       ""},
      {{"-X\"ff??\" /J"}, "searchString=\xff? jolly", ""},
      {{"-x\"4G\""}, "", "Stringa da cercare non valida, in input : -X\"4G\""},
      {{"DATA.BIN -x\"41 42\""},
       "",
       "Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."},
  };
  CheckGrammar(cases, true);
}

// The files a command names, as the items would take them, before any item is handled: the
// first bare item (or an item that looks like an option and is none) and the infile of the first
// search string, spelled as typed.
TEST(Items, FilesNamedBeforeAnyItemIsHandled) {
  struct Case {
    std::vector<CommandParameter> texts;
    const char* nomefile;
    const char* infile;
  };
  const Case cases[] = {
      {{{"DATA.BIN"}, {"+OUT.BIN"}, {"-Pat.bin"}}, "DATA.BIN", "Pat.bin"},
      {{{"/I"}, {"-\"AB\""}, {"sub\\data.bin"}}, "sub\\data.bin", ""},
      {{{"-x\"4142\""}, {"A.BIN"}}, "A.BIN", ""},
      {{{"a.bin/q3/-r/S5/E9/C2/N1/J/A/P/L/-L"}, {"-p.bin"}, {"-q.bin"}}, "a.bin", "p.bin"},
      {{{"/X"}, {"B.BIN"}}, "/X", ""},  // no option: the searched file, as for HandleItem
      {{{"-\"A B\"", true}, {"-P.BIN"}, {"C.BIN"}}, "C.BIN", ""},  // a literal taken whole
      {{{"-"}, {"-P.BIN"}, {"+O.BIN"}}, "", ""},
      {{{"-CON"}, {"D.BIN"}}, "D.BIN", ""},
      {{{"-\"\""}, {"D.BIN"}}, "D.BIN", ""},
      {{{"E.BIN +O.BIN -in.txt /Q"}}, "E.BIN", "in.txt"},  // a typed line: one text
      {{{"/?"}, {"F.BIN"}}, "F.BIN", ""},
      {{{"my data.bin", true}, {"-my pat.bin", true}, {"+my out.bin", true}},
       "my data.bin",
       "my pat.bin"},  // names with blanks, each taken whole
  };
  for (const Case& c : cases) {
    const NamedFiles named = FilesNamedBy(c.texts);
    std::string label;
    for (const CommandParameter& text : c.texts) label += "[" + text.text + "]";
    EXPECT_EQ(named.nomefile, c.nomefile) << label;
    EXPECT_EQ(named.infile, c.infile) << label;
  }
}

TEST(Items, OptionNumberAcceptsOnlyThePlainDecimalForm) {
  // The item is passed with its slash and letter, and the number starts after them. The largest
  // value is itself still accepted. For a refused item the value column is not used.
  struct Case {
    const char* item;
    std::int64_t largest;
    bool accepted;
    std::int64_t value;
  };
  constexpr std::int64_t kAll = kLargestPosition;
  constexpr std::int64_t kCap = kLargestHitCap;
  // The large numbers are chosen to catch arithmetic that wraps. 4294967297 cut to 32 bits would
  // be 1, a valid hit cap, and twenty nines reduced to 64 bits would be 7766279631452241919, a
  // valid position. The bound must therefore hold while the digits are being added up, not just
  // for the final result.
  const Case cases[] = {
      {"/S1", kAll, true, 1},
      {"/S10", kAll, true, 10},
      {"/S2147483647", kAll, true, 2147483647},
      {"/S2147483648", kAll, true, 2147483648},
      {"/S4294967297", kAll, true, 4294967297},
      {"/S9223372036854775807", kAll, true, 9223372036854775807},
      {"/S9223372036854775808", kAll, false, 0},
      {"/S9223372036854775810", kAll, false, 0},
      {"/S9999999999999999999", kAll, false, 0},
      {"/S99999999999999999999", kAll, false, 0},
      {"/S18446744073709551616", kAll, false, 0},  // 2^64: wraps to 0 in 64 unsigned bits
      {"/Q2147483647", kCap, true, 2147483647},
      {"/Q2147483648", kCap, false, 0},
      {"/Q4294967297", kCap, false, 0},
      {"/S", kAll, false, 0},
      {"/S0", kAll, false, 0},
      {"/S00", kAll, false, 0},
      {"/S010", kAll, false, 0},
      {"/S 5", kAll, false, 0},
      {"/S5 ", kAll, false, 0},
      {"/S-5", kAll, false, 0},
      {"/S+5", kAll, false, 0},
      {"/S$A", kAll, false, 0},
      {"/S1E3", kAll, false, 0},
  };
  for (const Case& c : cases) {
    // Accepted numbers start at 1, so -7 cannot come from a successful read. Finding it afterwards
    // proves that a refused item left the output alone.
    std::int64_t value = -7;
    EXPECT_EQ(ReadOptionNumber(c.item, c.largest, value), c.accepted) << c.item;
    EXPECT_EQ(value, c.accepted ? c.value : -7) << c.item;
  }
}

}  // namespace
}  // namespace vorn::test
