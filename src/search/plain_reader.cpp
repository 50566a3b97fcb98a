// The plain walk: stretches of the range read into one block, the windows without a match
// scanned in place, every other window read alone.
#include "search/plain_reader.h"

#include <cstdint>
#include <memory>

#include "platform/files.h"
#include "search/matcher.h"

namespace vorn {

// The window [base, base + kWindowSize) in the block, which is filled afresh with the stretch of
// the range ahead of the window when it does not hold it. A failed fill is the read failure of
// that window; a short one (the file shrank) gives nullptr once the window lies past what it got,
// and the window's own read then meets the end.
const std::uint8_t* PlainReader::WindowInBlock(std::int64_t base, bool& failed) {
  if (block_.failed) return nullptr;
  if (block_.bytes != nullptr && base >= block_.start &&
      base + kWindowSize <= block_.start + block_.length) {
    return block_.bytes.get() + (base - block_.start);
  }
  if (block_.bytes == nullptr) {
    block_.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(WindowBlock::kSize);
  }
  const SearchRange& range = walk_.Range();
  std::int64_t from = base;
  std::int64_t to = base + WindowBlock::kSize;
  if (range.reverse) {
    to = base + kWindowSize;
    from = to - WindowBlock::kSize;
  }
  from = from < range.start ? range.start : from;
  to = to > range.end ? range.end : to;
  std::int64_t moved = 0;
  block_.length = 0;
  FileLayer& files = walk_.Files();
  if (files.Seek(walk_.File(), from) != 0 ||
      files.Read(walk_.File(), block_.bytes.get(), to - from, moved) != 0) {
    failed = true;
    return nullptr;
  }
  block_.start = from;
  block_.length = moved;
  if (base + kWindowSize > from + moved) {
    block_.failed = true;
    return nullptr;
  }
  return block_.bytes.get() + (base - from);
}

ReadStatus PlainReader::SkipWindowsWithoutMatches(Matcher& matcher, SearchPace& pace) {
  for (;;) {
    const WindowWalk::Place next = walk_.Next();
    if (next.count < kWindowSize) return ReadStatus::kWindow;
    bool failed = false;
    const std::uint8_t* bytes = WindowInBlock(next.base, failed);
    if (failed) return ReadStatus::kFailed;
    if (bytes == nullptr) return ReadStatus::kWindow;
    if (FindMatches(matcher, bytes, kWindowSize, scratch_) != 0) return ReadStatus::kWindow;
    walk_.Pass(next.base);
    if (!pace.PollKeys(kKeyChancesOfAFullWindow)) return ReadStatus::kStopped;
    walk_.Report(pace, kWindowSize);
  }
}

ReadStatus PlainReader::NextWindow(Matcher& matcher, SearchPace& pace) {
  const ReadStatus skipped = SkipWindowsWithoutMatches(matcher, pace);
  if (skipped != ReadStatus::kWindow) return skipped;
  return walk_.ReadWindow(pace);
}

}  // namespace vorn
