/*
 * Finds matches by brute force: one function decides a single start offset, and the two others run
 * it over a window or a search range. Offsets count from 0, while hits count from 1.
 */
#include "support/reference_search.h"

#include <algorithm>

namespace vorn::test {

namespace {

std::uint8_t Folded(char byte, bool fold) {
  const auto b = static_cast<std::uint8_t>(byte);
  return fold && b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 'a' + 'A') : b;
}

}  // namespace

bool ReferenceMatchesAt(std::string_view data, std::int64_t at, const ReferenceString& string) {
  const auto len = static_cast<std::int64_t>(string.bytes.size());
  // An empty string passes here at each offset up to and including data.size().
  if (at < 0 || at + len > static_cast<std::int64_t>(data.size())) return false;
  for (std::int64_t k = 0; k < len; ++k) {
    const char want = string.bytes[static_cast<std::size_t>(k)];
    if (string.jolly && want == '?') continue;
    if (Folded(data[static_cast<std::size_t>(at + k)], string.fold) != Folded(want, string.fold)) {
      return false;
    }
  }
  return true;
}

std::vector<int> ReferenceOffsets(std::string_view data, const ReferenceString& string) {
  std::vector<int> offsets;
  // The length is added on the left because data.size() minus a longer string's size would wrap
  // around, being unsigned.
  for (std::size_t at = 0; at + string.bytes.size() <= data.size(); ++at) {
    if (ReferenceMatchesAt(data, static_cast<std::int64_t>(at), string)) {
      offsets.push_back(static_cast<int>(at));
    }
  }
  return offsets;
}

std::vector<std::int64_t> ReferenceHits(std::string_view data, const ReferenceString& string,
                                        const SearchRange& range, std::int64_t cap) {
  const auto len = static_cast<std::int64_t>(string.bytes.size());
  std::vector<std::int64_t> hits;
  const std::int64_t end =
      std::min<std::int64_t>(range.end, static_cast<std::int64_t>(data.size()));
  // The whole match must lie before end: range 2 to 6 with a 3-byte string tries offsets 2 and 3,
  // giving hits 3 and 4.
  for (std::int64_t at = std::max<std::int64_t>(range.start, 0); at + len <= end; ++at) {
    if (ReferenceMatchesAt(data, at, string)) hits.push_back(at + 1);
  }
  // Reversed before the cut, so hits 3, 7, 9 with cap 2 give 9, 7.
  if (range.reverse) std::reverse(hits.begin(), hits.end());
  if (cap >= 0 && hits.size() > static_cast<std::size_t>(cap)) {
    hits.resize(static_cast<std::size_t>(cap));
  }
  return hits;
}

}  // namespace vorn::test
