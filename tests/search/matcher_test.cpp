// The window matcher against a byte-by-byte reference, on data that drives it through each of
// its ways: the rare-byte scan, the change of anchor, and the linear scan of repetitive data.
#include "search/matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vorn {
namespace {

std::vector<int> Reference(const std::string& window, const std::string& pattern, bool jolly,
                           bool fold) {
  std::vector<int> offsets;
  for (std::size_t o = 0; o + pattern.size() <= window.size(); ++o) {
    bool match = true;
    for (std::size_t k = 0; k < pattern.size() && match; ++k) {
      unsigned char b = static_cast<unsigned char>(window[o + k]);
      if (fold && b >= 'a' && b <= 'z') b -= 32;
      match = (jolly && pattern[k] == '?') || b == static_cast<unsigned char>(pattern[k]);
    }
    if (match) offsets.push_back(static_cast<int>(o));
  }
  return offsets;
}

std::vector<int> Marked(const MatchSet& hits) {
  std::vector<int> offsets;
  for (int o = 0; o < kWindowSize; ++o) {
    if (hits.Has(o)) offsets.push_back(o);
  }
  return offsets;
}

TEST(Matcher, AgreesWithTheReferenceOverManyWindows) {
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
    if (fold) {
      for (char& c : pattern) c = (c >= 'a' && c <= 'z') ? c - 32 : c;
    }
    Matcher matcher = PrepareMatcher(ShortText(pattern), jolly, fold);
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
      std::vector<int> expected = Reference(window, pattern, jolly, fold);
      ASSERT_EQ(Marked(hits), expected) << "round " << round << " window " << w << " len " << len
                                        << (jolly ? " jolly" : "") << (fold ? " fold" : "");
      ASSERT_EQ(marked, static_cast<int>(expected.size()));
      if (matcher.linearWindows > 0) ++linearWindows;
      if (matcher.linearWindows > 0 && matcher.pairAt >= 0) ++pairWindows;
    }
  }
  EXPECT_GT(linearWindows, 0);
  EXPECT_GT(pairWindows, 0);
}

TEST(Matcher, LowerCaseLettersInAFoldedStringMatchNothing) {
  Matcher matcher = PrepareMatcher(ShortText("aB"), false, true);
  MatchSet hits;
  const std::string window = "aBabABAb";
  EXPECT_EQ(FindMatches(matcher, reinterpret_cast<const std::uint8_t*>(window.data()),
                        static_cast<int>(window.size()), hits),
            0);
  EXPECT_TRUE(Marked(hits).empty());
}

TEST(Matcher, FoldWindowChangesOnlyAsciiLowerCase) {
  std::vector<std::uint8_t> bytes;
  for (int rep = 0; rep < 3; ++rep) {
    for (int v = 0; v < 256; ++v) bytes.push_back(static_cast<std::uint8_t>(v));
  }
  bytes.push_back('z');  // a tail shorter than one vector step
  std::vector<std::uint8_t> folded = bytes;
  FoldWindow(folded.data(), static_cast<int>(folded.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t b = bytes[i];
    ASSERT_EQ(folded[i], (b >= 'a' && b <= 'z') ? b - 32 : b) << "offset " << i;
  }
}

}  // namespace
}  // namespace vorn
