// Finds every place in one scan window where the search string matches, so that the hit loop
// only visits real hits. The window is scanned once, forwards, whatever the search direction;
// the hit loop then walks the marked offsets in the order it needs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "search/search.h"
#include "util/short_text.h"

namespace vorn {

// Offsets (0-based, window byte 1 is offset 0) at which a candidate matches.
struct MatchSet {
  std::array<std::uint64_t, kWindowSize / 64> bits{};
  bool Has(int offset) const {  // offset is never negative
    return (bits[static_cast<unsigned>(offset) >> 6] >> (offset & 63)) & 1U;
  }
};

struct Matcher {
  std::array<std::uint8_t, ShortText::kCapacity> pattern{};
  int len = 0;
  bool jolly = false;
  // Window bytes are compared folded to upper case, and the pattern is held folded: a letter
  // of the string matches both of its cases, whichever it was typed in.
  bool fold = false;
  // Offsets in the pattern of the bytes that must match ('?' excluded when jolly).
  std::array<std::uint8_t, ShortText::kCapacity> fixedPos{};
  int fixedCount = 0;
  // The filter compares two fixed bytes at their distance before a candidate is verified:
  int anchor = -1;  // pattern offset of the rarest; -1 when every byte is '?'
  int second = -1;  // the next rarest; -1 when there is one fixed byte only
  // Candidates the filter tests at a time: 32 with AVX2, 16 with SSE2, 1 byte by byte. Chosen
  // for the processor at preparation; any of the three gives the same matches.
  int lanes = 1;
  int linearWindows = 0;  // windows still to scan without the filter after it proved too common
  int fallbacks = 0;      // filter failures in a row; each doubles the stretch scanned without it
  int pairAt = -1;  // in those windows: pattern offset k of a rare pair of bytes k, k + 1, or -1
  std::vector<std::uint16_t> pairCounts;  // scratch for choosing the pair, zero between uses
  // Bit-parallel state table of the linear scan: bit k of word k / 64 in masks[b] is set when a
  // window byte b matches pattern byte k.
  int words = 0;
  std::array<std::array<std::uint64_t, 4>, 256> masks{};
};

Matcher PrepareMatcher(const ShortText& searchString, bool jolly, bool fold = false);

// Whether a stretch of zero bytes (a hole of a sparse file) holds a match: every byte of the
// string that must match is 0 (with /J the '?' match anything). A reader may pass over a hole
// unread when it does not.
bool CanMatchZeros(const Matcher& matcher);

// Marks in hits every offset o of [0, fill - len] at which window bytes o .. o + len - 1 match.
// May change the matcher's choice of anchor for the windows that follow. Returns the number of
// offsets marked.
int FindMatches(Matcher& matcher, const std::uint8_t* window, int fill, MatchSet& hits);

}  // namespace vorn
