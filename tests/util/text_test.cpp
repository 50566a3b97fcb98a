/*
 * Checks the basic text helpers: splitting at delimiters, trimming, upper-casing, deleting,
 * searching and counting. Positions count from 1, and texts of 255 characters are used throughout
 * to exercise the upper end of lengths and positions. Tables cover the ordinary and odd inputs,
 * while separate loops and checks cover full-length texts and variables used as both input and
 * output.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vorn {
namespace {

// In the rows below, head and rest joined give text again, so the delimiter is never dropped.
struct SplitCase {
  const char* text;
  const char* delimiters;
  const char* head;
  const char* rest;
};

// A delimiter in first place does not end the head, and the one that does end it opens the rest:
// "/S100/Q5" gives "/S100" and "/Q5". The earliest delimiter in the text counts, whatever its
// place in the list.
TEST(SplitAtDelimitersTest, HeadAndRest) {
  const SplitCase cases[] = {
      {"ABC DEF", " /", "ABC", " DEF"},
      {" ABC DEF", " /", " ABC", " DEF"},
      {"/S100/Q5", " /", "/S100", "/Q5"},
      {"/S100", " /", "/S100", ""},
      {"ABC", " /", "ABC", ""},
      {"A", " /", "A", ""},
      {"/", " /", "/", ""},
      {"", " /", "", ""},
      {"  X", " /", " ", " X"},
      {"AB/", " /", "AB", "/"},
      {"//", " /", "/", "/"},
      {"NOME.DAT OUT.DAT/A/C100/I5", " +-/", "NOME.DAT", " OUT.DAT/A/C100/I5"},
      {"\\A\\B", "\\", "\\A", "\\B"},
      {"A\\B", "\\", "A", "\\B"},
      {"\\A", "\\", "\\A", ""},
      {"\\", "\\", "\\", ""},
      {"ABC", "", "ABC", ""},
      // Repeated delimiters and their order change nothing.
      {"AB/C D", "// ", "AB", "/C D"},
      {"AB/C D", " /", "AB", "/C D"},
      {"A+B", " +-/", "A", "+B"},
      {"-\"X\"", " +-/", "-\"X\"", ""},
  };
  for (const SplitCase& c : cases) {
    ShortText head = "junk";
    ShortText rest = "junk";
    SplitAtDelimiters(c.text, c.delimiters, head, rest);
    EXPECT_EQ(head.str(), c.head) << "text [" << c.text << "] delimiters [" << c.delimiters << "]";
    EXPECT_EQ(rest.str(), c.rest) << "text [" << c.text << "] delimiters [" << c.delimiters << "]";
  }
}

TEST(SplitAtDelimitersTest, FindsADelimiterAtEveryPositionOfAFullText) {
  for (std::size_t at = 1; at <= 255; ++at) {
    std::string text(255, 'A');
    // The position counts from 1 but std::string indexes from 0.
    text[at - 1] = '/';
    ShortText head, rest;
    SplitAtDelimiters(ShortText(text), " /", head, rest);
    if (at == 1) {
      EXPECT_EQ(head.str(), text) << at;  // only a leading delimiter: the head is the whole text
      EXPECT_TRUE(rest.empty()) << at;
    } else {
      // For at = 100 the head has 99 characters and the rest 156, together 255.
      EXPECT_EQ(head.size(), at - 1) << at;
      EXPECT_EQ(rest.size(), 255 - at + 1) << at;
      EXPECT_EQ(rest.At(1), '/') << at;
    }
    EXPECT_EQ((head + rest).str(), text) << at;
  }
}

// Callers loop on the rest; the pieces always join back into the text, and the same variable may
// serve as input and output.
TEST(SplitAtDelimitersTest, LoopingOnTheRestLosesNothing) {
  // The eight pieces are " ", " DATA.BIN", " +OUT.BIN", "/", "/Q3", " ", "/N10" and " ".
  ShortText rest = "  DATA.BIN +OUT.BIN//Q3 /N10 ";
  std::string joined;
  int pieces = 0;
  while (!rest.empty()) {
    ShortText head;
    SplitAtDelimiters(rest, " /", head, rest);
    // A non-empty head is what makes the caller's loop advance; an empty one would leave the rest
    // as long as before.
    ASSERT_FALSE(head.empty());
    joined += head.str();
    // The bound ends the test if the rest never becomes empty.
    ASSERT_LT(++pieces, 50);
  }
  EXPECT_EQ(joined, "  DATA.BIN +OUT.BIN//Q3 /N10 ");
  EXPECT_EQ(pieces, 8);

  ShortText text = "A\\B";
  ShortText delimiters = "\\";
  // Both inputs are overwritten here, so neither output may be stored while the search still needs
  // the old values.
  SplitAtDelimiters(text, delimiters, delimiters, text);
  EXPECT_EQ(delimiters.str(), "A");
  EXPECT_EQ(text.str(), "\\B");
}

TEST(TextHelpersTest, TrimLeading) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"  \tabc ", "abc "}, {"   ", ""}, {"", ""},
      {"a b", "a b"},       {"\t", ""},  {"\n x", "\n x"},  // only blanks and tabs count
      {" \xA0x", "\xA0x"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimLeading(c.text).str(), c.trimmed) << c.text;
}

TEST(TextHelpersTest, UpperCaseAndLetters) {
  // The literal is broken up because "b" and "c" are hex digits and would otherwise be read as
  // part of the \xE0 escape.
  EXPECT_EQ(UpperCaseText("\xE0"
                          "bc")
                .str(),
            "\xE0"
            "BC");
  // The characters `, {, @ and [ lie directly outside the letter ranges, so an off-by-one bound
  // would show here.
  EXPECT_EQ(UpperCaseText("az AZ `{ 09 @[").str(), "AZ AZ `{ 09 @[");
  EXPECT_EQ(UpperCaseText("").str(), "");
  std::string all;
  // Bytes 0 to 254 fill the 255 characters exactly; 0xFF has no room and is checked on its own
  // below.
  for (int b = 0; b < 255; ++b) all += static_cast<char>(b);
  ShortText upper = UpperCaseText(ShortText(all));
  ASSERT_EQ(upper.size(), 255u);
  for (int b = 0; b < 255; ++b) {
    int expected = b >= 'a' && b <= 'z' ? b - 32 : b;
    // Byte b was appended at index b, which is position b + 1.
    EXPECT_EQ(upper.At(b + 1), expected) << b;
    EXPECT_EQ(IsLetter(static_cast<unsigned char>(b)),
              (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
        << b;
  }
  EXPECT_FALSE(IsLetter(0xE9));  // é
  EXPECT_FALSE(IsLetter(0xFF));
}

TEST(TextHelpersTest, DeleteChars) {
  // An index outside the text or a count below 1 changes nothing, and a count past the end is cut
  // off. With index 3 and count 32767 the sum exceeds 16 bits signed, so an end position computed
  // in that type would overflow.
  const struct {
    const char* text;
    std::int16_t index, count;
    const char* result;
  } cases[] = {
      {"/S100", 1, 2, "100"},  {"/S", 1, 2, ""},        {"", 1, 2, ""},
      {"ABC", 4, 1, "ABC"},    {"ABC", 0, 1, "ABC"},    {"ABC", -1, 1, "ABC"},
      {"ABC", 1, 0, "ABC"},    {"ABC", 1, -3, "ABC"},   {"ABCDE", 2, 2, "ADE"},
      {"ABCDE", 5, 1, "ABCD"}, {"ABCDE", 3, 100, "AB"}, {"ABCDE", 3, 32767, "AB"},
      {"ABCDE", 1, 5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeleteChars(c.text, c.index, c.count).str(), c.result)
        << c.text << " " << c.index << " " << c.count;
  }
  std::string full(255, 'x');
  full[254] = 'L';
  EXPECT_EQ(DeleteChars(ShortText(full), 255, 1).size(), 254u);
  EXPECT_EQ(DeleteChars(ShortText(full), 1, 254).str(), "L");
}

TEST(TextHelpersTest, LastPosition) {
  // The whole match must lie within the first limit characters: "AB" in "ABXAB" with limit 4 gives
  // 1, because the match at 4 ends at 5. Matches may overlap, so "AA" in "AAA" gives 2, and an
  // empty pattern is never found.
  const struct {
    const char* pattern;
    const char* text;
    std::uint8_t limit;
    int position;
  } cases[] = {
      {"\\", "A\\B\\C", 255, 4}, {"\\", "A\\B\\C", 3, 2}, {"\\", "ABC", 255, 0},
      {"\\", "A\\B\\C", 4, 4},   {"\\", "A\\B\\C", 1, 0}, {"\\", "A\\B\\C", 0, 0},
      {"\\", "\\", 255, 1},      {"\\", "", 255, 0},      {"AB", "ABXAB", 255, 4},
      {"AB", "ABXAB", 4, 1},     {"AA", "AAA", 255, 2},   {"ABCD", "ABC", 255, 0},
      {"", "ABC", 255, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LastPosition(c.pattern, c.text, c.limit), c.position)
        << c.pattern << " in " << c.text << " limit " << int(c.limit);
  }
  std::string full(255, 'x');
  full[254] = '\\';
  EXPECT_EQ(LastPosition("\\", ShortText(full), 255), 255);
  EXPECT_EQ(LastPosition("\\", ShortText(full), 254), 0);
}

TEST(TextHelpersTest, CountOccurrences) {
  // With fromIndex true the count runs from index to the end, otherwise over the front part. An
  // index beyond the text is allowed: 200 counts both dots from the front and none would remain
  // behind it.
  const struct {
    const char* pattern;
    const char* text;
    std::uint8_t index;
    bool fromIndex;
    int count;
  } cases[] = {
      {".", "A.B.C", 1, true, 2},  {".", "A.B.C", 3, false, 1}, {".", "A.B.C", 3, true, 1},
      {".", "A.B.C", 5, true, 0},  {".", "A.B.C", 6, true, 0},  {".", "A.B.C", 200, false, 2},
      {".", "A.B.C", 0, false, 0}, {".", "A.B.C", 0, true, 2},  {".", "", 1, true, 0},
      {".", "...", 1, true, 3},    {"X", "A.B.C", 1, true, 0},  {"", "A.B.C", 1, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountOccurrences(c.pattern, c.text, c.index, c.fromIndex), c.count)
        << c.pattern << " in " << c.text << " index " << int(c.index) << " " << c.fromIndex;
  }
  // 255 is the largest count an unsigned byte can hold.
  EXPECT_EQ(CountOccurrences(".", ShortText(std::string(255, '.')), 1, true), 255);
}

}  // namespace
}  // namespace vorn
