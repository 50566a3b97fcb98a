// The hit loop: the matches of every window handed to the sink in the order of the search
// direction.
#include "search/search.h"

#include <bit>
#include <cstdint>

#include "search/matcher.h"

namespace vorn {

namespace {

bool HandOn(SearchSink& sink, const ScanWindow& window, int len, int offset) {
  return sink.Hit({window.base + offset + 1,
                   std::span<const std::uint8_t>(window.bytes)
                       .subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(len))});
}

// The marked matches of the window, forwards from the lowest offset, backwards from the highest,
// until the sink says to stop. False when it did.
bool HandOnWindowHits(SearchSink& sink, const ScanWindow& window, const MatchSet& hits, int len,
                      bool reverse) {
  const int words = static_cast<int>(hits.bits.size());
  auto word = [&](int w) { return hits.bits[static_cast<std::size_t>(w)]; };  // w is never negative
  if (!reverse) {
    for (int w = 0; w < words; ++w) {
      for (std::uint64_t bits = word(w); bits != 0; bits &= bits - 1) {
        if (!HandOn(sink, window, len, w * 64 + std::countr_zero(bits))) return false;
      }
    }
    return true;
  }
  for (int w = words - 1; w >= 0; --w) {
    for (std::uint64_t bits = word(w); bits != 0;) {
      const int top = 63 - std::countl_zero(bits);
      bits &= ~(std::uint64_t{1} << top);
      if (!HandOn(sink, window, len, w * 64 + top)) return false;
    }
  }
  return true;
}

}  // namespace

SearchEnd RunSearch(Matcher& matcher, SearchReader& reader, SearchSink& sink) {
  MatchSet hits;
  while (!reader.RangeDone()) {
    const ReadStatus status = reader.NextWindow(matcher, sink);
    if (status == ReadStatus::kFailed) return SearchEnd::kReadFailed;
    if (status == ReadStatus::kStopped) return SearchEnd::kStopped;
    if (status == ReadStatus::kCloseFailed) return SearchEnd::kCloseFailed;
    const ScanWindow& window = reader.Window();
    if (FindMatches(matcher, window.bytes.data(), window.fill, hits) == 0) continue;
    if (!HandOnWindowHits(sink, window, hits, reader.Range().len, reader.Range().reverse)) {
      return SearchEnd::kStopped;
    }
  }
  return SearchEnd::kRangeDone;
}

}  // namespace vorn
