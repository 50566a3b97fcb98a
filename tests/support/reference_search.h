// The byte-by-byte search the tests hold the program's against: every start position tested on
// its own, with nothing of the program's (its fold included), so that a fault the matcher and
// the readers share cannot hide.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "search/search.h"

namespace vorn::test {

// What is looked for: the string as typed; with jolly its '?' stands for any byte, with fold
// both sides are compared with the ASCII letters a to z taken as A to Z.
struct ReferenceString {
  std::string_view bytes;
  bool jolly = false;
  bool fold = false;
};

// Whether the string matches data at the 0-based offset at (false when it does not fit there).
bool ReferenceMatchesAt(std::string_view data, std::int64_t at, const ReferenceString& string);

// The 0-based offsets of data at which the string matches, ascending: what the matcher marks in a
// window of those bytes.
std::vector<int> ReferenceOffsets(std::string_view data, const ReferenceString& string);

// The hits of a search of the range of data (a whole file's bytes): their 1-based positions in the
// order of the search direction, the first cap of them.
std::vector<std::int64_t> ReferenceHits(
    std::string_view data, const ReferenceString& string, const SearchRange& range,
    std::int64_t cap = std::numeric_limits<std::int64_t>::max());

}  // namespace vorn::test
