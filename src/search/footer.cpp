#include "search/footer.h"

#include <algorithm>
#include <bit>

namespace vorn {

namespace {

// A footer usually follows its header closely: the first block is small, and each further one
// doubles, so that a footer far away (or none) is looked for in long reads.
constexpr std::int64_t kFirstBlock = std::int64_t{64} * 1024;
constexpr std::int64_t kLargestBlock = std::int64_t{4} * 1024 * 1024;

// The lowest offset marked, or -1.
int FirstMarked(const MatchSet& marks) {
  for (std::size_t word = 0; word < marks.bits.size(); ++word) {
    if (marks.bits[word] != 0) {
      return static_cast<int>(word * 64) + std::countr_zero(marks.bits[word]);
    }
  }
  return -1;
}

// The first match in bytes [0, count), scanned in windows that overlap by len - 1 bytes so that
// every start is tested once; -1 when there is none.
std::int64_t FirstMatch(Matcher& matcher, const std::uint8_t* bytes, std::int64_t count) {
  const int len = matcher.len;
  MatchSet marks;
  for (std::int64_t at = 0; count - at >= len; at += kWindowSize - (len - 1)) {
    const int fill = static_cast<int>(std::min<std::int64_t>(kWindowSize, count - at));
    if (FindMatches(matcher, bytes + at, fill, marks) > 0) return at + FirstMarked(marks);
  }
  return -1;
}

}  // namespace

FooterFinder PrepareFooter(const ShortText& footer, bool jolly, bool fold) {
  return FooterFinder{PrepareMatcher(footer, jolly, fold), {}};
}

FooterEnd FindFooter(FileLayer& files, FileHandle file, FooterFinder& finder, std::int64_t from,
                     std::int64_t limit, SearchPace& pace, std::int64_t& end) {
  end = -1;
  const int len = finder.matcher.len;
  std::int64_t blockSize = kFirstBlock;
  // A footer that holds a byte zeros cannot match is not looked for inside a hole: a header
  // without its footer in a sparse image would otherwise read every hole up to the limit.
  const bool passHoles = !CanMatchZeros(finder.matcher);
  for (std::int64_t at = from; limit - at >= len;) {
    if (std::int64_t data = at; passHoles && files.NextData(file, at, data) == 0) {
      // An occurrence may still begin in the hole's last len - 1 bytes.
      at = std::max(at, data - (len - 1));
      if (limit - at < len) break;
    }
    const std::int64_t count = std::min(blockSize, limit - at);
    if (finder.block.size() < static_cast<std::size_t>(count)) {
      finder.block.resize(static_cast<std::size_t>(count));
    }
    std::int64_t moved = 0;
    if (files.Seek(file, at) != 0 || files.Read(file, finder.block.data(), count, moved) != 0 ||
        moved != count) {
      return FooterEnd::kReadFailed;
    }
    if (const std::int64_t found = FirstMatch(finder.matcher, finder.block.data(), count);
        found >= 0) {
      end = at + found + len;
      return FooterEnd::kFound;
    }
    if (!pace.PollKeys(1)) return FooterEnd::kStopped;
    at += count - (len - 1);
    blockSize = std::min(blockSize * 2, kLargestBlock);
  }
  return FooterEnd::kMissing;
}

}  // namespace vorn
