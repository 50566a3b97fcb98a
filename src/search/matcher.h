// Finds every place in one scan window where the search string matches, so that the hit loop
// only visits real hits. The window is scanned once, forwards, whatever the search direction;
// the hit loop then walks the marked offsets in the order it needs.
#pragma once

#include <array>
#include <cstdint>

#include "search/search.h"
#include "util/short_text.h"

namespace vorn {

// Offsets (0-based, window byte 1 is offset 0) at which a candidate matches.
struct MatchSet {
  std::array<std::uint64_t, kWindowSize / 64> bits{};
  bool Has(int offset) const { return (bits[offset >> 6] >> (offset & 63)) & 1U; }
};

struct Matcher {
  std::array<std::uint8_t, ShortText::kCapacity> pattern{};
  int len = 0;
  bool jolly = false;
  // Offsets in the pattern of the bytes that must match ('?' excluded when jolly).
  std::array<std::uint8_t, ShortText::kCapacity> fixedPos{};
  int fixedCount = 0;
  int anchor = -1;   // pattern offset of the byte looked for first; -1 when every byte is '?'
  int segStart = 0;  // longest stretch without '?', used by the linear scan
  int segLen = 0;
  int linearWindows = 0;  // windows still to scan linearly after the anchor proved too common
};

Matcher PrepareMatcher(const ShortText& searchString, bool jolly);

// Marks in hits every offset o of [0, fill - len] at which window bytes o .. o + len - 1 match.
// May change the matcher's choice of anchor for the windows that follow.
void FindMatches(Matcher& matcher, const std::uint8_t* window, int fill, MatchSet& hits);

// Upper-cases the bytes 'a' to 'z' in place; every other byte stays.
void FoldWindow(std::uint8_t* bytes, int count);

}  // namespace vorn
