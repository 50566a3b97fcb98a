// The window matcher against a byte-by-byte reference, on data that drives it through each of
// its ways: the two-byte filter at each vector width, the change of the filter's bytes, and the
// scans without them on repetitive data.
#include "search/matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/reference_search.h"

namespace vorn {
namespace {

std::vector<int> Marked(const MatchSet& hits) {
  std::vector<int> offsets;
  for (int o = 0; o < kWindowSize; ++o) {
    if (hits.Has(o)) offsets.push_back(o);
  }
  return offsets;
}

// The filter widths this processor can run: byte by byte always, and the vector widths up to the
// one the matcher picks for it.
std::vector<int> LaneWidths() {
  const int best = PrepareMatcher(ShortText("x"), false).lanes;
  std::vector<int> widths;
  for (int lanes : {1, 16, 32}) {
    if (lanes <= best) widths.push_back(lanes);
  }
  return widths;
}

TEST(Matcher, AgreesWithTheReferenceOverManyWindows) {
  const std::vector<int> widths = LaneWidths();
  std::mt19937 random(7);
  long linearWindows = 0;  // the repetitive windows must reach the scans without the anchor
  long pairWindows = 0;
  const std::vector<std::string> alphabets = {"A", "AB", "aA?", "ABCD", "xyzXYZ\xE8", "\x00\x01"};
  for (int round = 0; round < 400; ++round) {
    std::string alphabet = alphabets[round % alphabets.size()];
    if (alphabet.empty()) alphabet = std::string("\0\1", 2);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    const bool jolly = (round & 1) != 0, fold = (round & 2) != 0;
    const std::size_t lengths[] = {1, 2, 5, 63, 64, 65, 130, 200, 255};
    std::size_t len = lengths[(round / 4) % 9];
    // A periodic window makes long near-matches; the pattern is cut from it with a twist.
    std::string period(std::uniform_int_distribution<int>(1, 5)(random), ' ');
    for (char& c : period) c = alphabet[pick(random)];
    std::string pattern;
    for (std::size_t k = 0; k < len; ++k) pattern += period[k % period.size()];
    if (round % 3 == 0)
      pattern[std::uniform_int_distribution<std::size_t>(0, len - 1)(random)] =
          alphabet[pick(random)];
    if (jolly && round % 5 != 0) pattern[len / 3] = '?';
    // With fold the string goes in as typed, lower-case letters included: the matcher folds it.
    Matcher matcher = PrepareMatcher(ShortText(pattern), jolly, fold);
    // Each run of 36 rounds covers every length, jolly and fold; the runs take turns at widths.
    matcher.lanes = widths[(round / 36) % widths.size()];
    MatchSet hits;
    for (int w = 0; w < 24; ++w) {  // one matcher over many windows, as in a search
      int fill = w == 23 ? std::uniform_int_distribution<int>(0, kWindowSize)(random) : kWindowSize;
      std::string window(fill, ' ');
      bool noisy = (w / 6) % 2 == 1;
      for (int i = 0; i < fill; ++i) {
        window[i] = noisy ? alphabet[pick(random)] : period[i % period.size()];
      }
      if (fold) {
        for (char& c : window) {
          if (c >= 'A' && c <= 'Z' && random() % 2) c += 32;
        }
      }
      int marked =
          FindMatches(matcher, reinterpret_cast<const std::uint8_t*>(window.data()), fill, hits);
      std::vector<int> expected = test::ReferenceOffsets(window, {pattern, jolly, fold});
      ASSERT_EQ(Marked(hits), expected)
          << "round " << round << " window " << w << " len " << len << " lanes " << matcher.lanes
          << (jolly ? " jolly" : "") << (fold ? " fold" : "");
      ASSERT_EQ(marked, static_cast<int>(expected.size()));
      if (matcher.linearWindows > 0) ++linearWindows;
      if (matcher.linearWindows > 0 && matcher.pairAt >= 0) ++pairWindows;
    }
  }
  EXPECT_GT(linearWindows, 0);
  EXPECT_GT(pairWindows, 0);
}

// Every window size around the vector steps, with matches planted at the first and the last
// candidate, so that the step over the leftover candidates and its mask are exercised at each
// width; the window is sized exactly, so that a read past its end shows under the sanitizer.
TEST(Matcher, FilterFindsMatchesAtBothEndsOfEveryWindowSize) {
  struct Case {
    std::string pattern;
    bool jolly, fold;
    std::string alphabet;  // the window's other bytes
  };
  const Case cases[] = {
      {"q", false, false, "abc"},
      {"q~", false, false, "q~x"},
      {"Q?~", true, false, "Qq~?"},
      {"KZ", false, true, "kKzZ\x5B\x7B@`"},
      {"[{@", false, true, "[{@`;kK"},
      {"\xE8Z\xC8", false, true, "\xE8\xC8zZ"},
      {"ab?????????????????????????????????????????c", true, false, "abc"},
  };
  std::mt19937 random(11);
  for (int lanes : LaneWidths()) {
    for (const Case& c : cases) {
      const int len = static_cast<int>(c.pattern.size());
      for (int candidates = 1; candidates <= 300; ++candidates) {
        const int fill = candidates + len - 1;
        std::uniform_int_distribution<int> pick(0, static_cast<int>(c.alphabet.size()) - 1);
        std::vector<char> window(fill);
        for (char& b : window) b = c.alphabet[pick(random)];
        for (int at : {0, candidates - 1}) {
          for (int k = 0; k < len; ++k) {
            char p = c.pattern[k];
            if (c.jolly && p == '?') continue;
            // A folded match shows the letter in either case.
            window[at + k] = (c.fold && p >= 'A' && p <= 'Z' && random() % 2) ? p + 32 : p;
          }
        }
        Matcher matcher = PrepareMatcher(ShortText(c.pattern), c.jolly, c.fold);
        matcher.lanes = lanes;
        MatchSet hits;
        int marked =
            FindMatches(matcher, reinterpret_cast<const std::uint8_t*>(window.data()), fill, hits);
        std::vector<int> expected = test::ReferenceOffsets(
            std::string_view(window.data(), window.size()), {c.pattern, c.jolly, c.fold});
        ASSERT_EQ(Marked(hits), expected)
            << c.pattern << " lanes " << lanes << " candidates " << candidates;
        ASSERT_EQ(marked, static_cast<int>(expected.size()));
        // The later planting may overlap the first and spoil it; then only the last is sure.
        ASSERT_TRUE(hits.Has(candidates - 1));
        if (candidates > len) {
          ASSERT_TRUE(hits.Has(0));
        }
      }
    }
  }
}

// The filter's bytes are chosen by how common they usually are; a window where they are common
// after all makes the matcher choose this window's rarest bytes and go on from where it stopped,
// losing no match on either side of the change.
TEST(Matcher, FilterBytesChangeToTheWindowsRarestWithoutLosingMatches) {
  for (int lanes : LaneWidths()) {
    // 'z' and 'q' rank as rarer than 'e' and ' ', but here they stand two apart everywhere.
    std::string window;
    for (int i = 0; window.size() < kWindowSize; ++i) window += (i % 20 == 7) ? "zeq " : "zxq";
    window.resize(kWindowSize);
    const std::string pattern = "zeq ";
    Matcher matcher = PrepareMatcher(ShortText(pattern), false, false);
    matcher.lanes = lanes;
    const int before[] = {matcher.anchor, matcher.second};
    MatchSet hits;
    int marked = FindMatches(matcher, reinterpret_cast<const std::uint8_t*>(window.data()),
                             kWindowSize, hits);
    std::vector<int> expected = test::ReferenceOffsets(window, {pattern});
    ASSERT_GT(expected.size(), 10U);
    EXPECT_EQ(Marked(hits), expected) << "lanes " << lanes;
    EXPECT_EQ(marked, static_cast<int>(expected.size()));
    EXPECT_NE(std::vector<int>({matcher.anchor, matcher.second}),
              std::vector<int>(std::begin(before), std::end(before)));
    EXPECT_EQ(matcher.linearWindows, 0);  // the rarest bytes were rare enough
  }
}

// The matcher folds its own string: typed in any case, a letter matches both of its cases.
TEST(Matcher, AFoldedStringMatchesWhateverCaseItWasTypedIn) {
  const std::string window = "aBabABAb?x";
  for (const char* typed : {"aB", "ab", "AB", "Ab"}) {
    Matcher matcher = PrepareMatcher(ShortText(typed), false, true);
    MatchSet hits;
    EXPECT_EQ(FindMatches(matcher, reinterpret_cast<const std::uint8_t*>(window.data()),
                          static_cast<int>(window.size()), hits),
              4)
        << typed;
    EXPECT_EQ(Marked(hits), (std::vector<int>{0, 2, 4, 6})) << typed;
  }
}

// Whether the string can match where a file reads as zeros (a hole, which a search then must not
// pass unread): with /J a '?' matches a zero as any byte, without it '?' is a byte of its own;
// with /I a letter stays a letter.
TEST(Matcher, TellsWhetherItsStringCanMatchZeros) {
  struct Case {
    std::string string;
    bool jolly, fold;
    bool matchesZeros;
  };
  const std::vector<Case> cases = {
      {std::string("\0", 1), false, false, true},
      {std::string(255, '\0'), false, false, true},
      {std::string("\0?", 2), true, false, true},
      {std::string("?\0?", 3), true, false, true},
      {"?", true, false, true},
      {"??", true, true, true},
      {std::string("\0?", 2), false, false, false},
      {"?", false, false, false},
      {"A", false, false, false},
      {std::string("\0\0B", 3), false, false, false},
      {std::string("\0?B", 3), true, false, false},
      {std::string("\0a", 2), false, true, false},
      {std::string(254, '\0') + "\x01", false, false, false},
  };
  const std::string zeros(255, '\0');
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.string.size() << "-byte string" << (c.jolly ? " /J" : "")
                                    << (c.fold ? " /I" : ""));
    EXPECT_EQ(CanMatchZeros(PrepareMatcher(ShortText(c.string), c.jolly, c.fold)), c.matchesZeros);
    EXPECT_EQ(test::ReferenceMatchesAt(zeros, 0, {c.string, c.jolly, c.fold}), c.matchesZeros);
  }
}

}  // namespace
}  // namespace vorn
