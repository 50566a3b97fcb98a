// Reading the searched range in overlapping windows, forwards or backwards.
#include "search/scan_window.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "platform/error_places.h"
#include "platform/files.h"
#include "platform/process.h"
#include "search/matcher.h"

namespace vorn {

namespace {

// A key typed while a window was read is seen after it; a byte-by-byte reader would have had one
// chance per byte but the last of a full window, so the pace may take that many keys.
constexpr int kKeyChancesOfAFullWindow = kWindowSize - 1;

}  // namespace

// Where the next window of the search stands: its first byte and how many bytes it has.
// Forwards it overlaps the last window by len - 1 bytes from above, backwards from below; the
// window that is not full is the range's last.
struct RangeReader::Place {
  std::int64_t base;
  std::int64_t count;
};

RangeReader::RangeReader(FileLayer& files, FileHandle file, const SearchRange& range)
    : files_(files), file_(file), range_(range) {}

RangeReader::Place RangeReader::NextPlace() const {
  const std::int64_t overlap = range_.len - 1;
  if (!range_.reverse) {
    const std::int64_t base = firstWindow_ ? range_.start : base_ + kWindowSize - overlap;
    const std::int64_t left = range_.end - base;
    return {base, left < 0 ? 0 : (left < kWindowSize ? left : kWindowSize)};
  }
  const std::int64_t end = firstWindow_ ? range_.end : base_ + overlap;
  const std::int64_t base = end - kWindowSize >= range_.start ? end - kWindowSize : range_.start;
  return {base, end - base};
}

// How far the search has come through the range, after the window of count bytes at base_.
void RangeReader::Report(SearchPace& pace, std::int64_t count) const {
  const std::int64_t done = range_.reverse ? range_.end - base_ : base_ + count - range_.start;
  pace.Progress(done, range_.end - range_.start);
}

// The window [base, base + kWindowSize) in the block, which is filled afresh with the stretch of
// the range ahead of the window when it does not hold it. A failed fill is the read failure of
// that window; a short one (the file shrank) gives nullptr once the window lies past what it got,
// and the window's own read then meets the end.
const std::uint8_t* RangeReader::WindowInBlock(std::int64_t base, bool& failed) {
  if (block_.failed) return nullptr;
  if (block_.bytes != nullptr && base >= block_.start &&
      base + kWindowSize <= block_.start + block_.length) {
    return block_.bytes.get() + (base - block_.start);
  }
  if (block_.bytes == nullptr) {
    block_.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(WindowBlock::kSize);
  }
  std::int64_t from = base;
  std::int64_t to = base + WindowBlock::kSize;
  if (range_.reverse) {
    to = base + kWindowSize;
    from = to - WindowBlock::kSize;
  }
  from = from < range_.start ? range_.start : from;
  to = to > range_.end ? range_.end : to;
  std::int64_t moved = 0;
  block_.length = 0;
  if (files_.Seek(file_, from) != 0 ||
      files_.Read(file_, block_.bytes.get(), to - from, moved) != 0) {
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

ReadStatus RangeReader::SkipWindowsWithoutMatches(Matcher& matcher, SearchPace& pace) {
  for (;;) {
    const Place next = NextPlace();
    if (next.count < kWindowSize) return ReadStatus::kWindow;
    bool failed = false;
    const std::uint8_t* bytes = WindowInBlock(next.base, failed);
    if (failed) return ReadStatus::kFailed;
    if (bytes == nullptr) return ReadStatus::kWindow;
    if (FindMatches(matcher, bytes, kWindowSize, scratch_) != 0) return ReadStatus::kWindow;
    base_ = next.base;
    firstWindow_ = false;
    if (!pace.PollKeys(kKeyChancesOfAFullWindow)) return ReadStatus::kStopped;
    Report(pace, kWindowSize);
  }
}

ReadStatus RangeReader::SkipWindowsScannedAhead(SearchPace& pace) {
  // Consecutive windows start this far apart; the candidates that start in a window are the
  // positions from its base up to the next window's.
  const std::int64_t step = kWindowSize - range_.len + 1;
  constexpr auto kWait = std::chrono::milliseconds(10);
  for (;;) {
    const Place next = NextPlace();
    if (next.count < kWindowSize) {
      ahead_->Stop();
      return ReadStatus::kWindow;
    }
    const std::int64_t fullAhead = range_.reverse
                                       ? (next.base - range_.start) / step + 1
                                       : (range_.end - kWindowSize - next.base) / step + 1;
    const std::int64_t from = range_.reverse ? next.base + step : next.base;
    const AheadKnown known = ahead_->Known(from);
    const std::int64_t clear = range_.reverse ? from - known.clearTo : known.clearTo - from;
    const std::int64_t windows = std::min(clear / step, fullAhead);
    if (windows > 0) {
      const std::int64_t last = (windows - 1) * step;
      base_ = range_.reverse ? next.base - last : next.base + last;
      firstWindow_ = false;
      const std::int64_t chances = std::min<std::int64_t>(windows * kKeyChancesOfAFullWindow,
                                                          std::numeric_limits<int>::max());
      if (!pace.PollKeys(static_cast<int>(chances))) return ReadStatus::kStopped;
      Report(pace, kWindowSize);
      continue;
    }
    if (known.decided) return ReadStatus::kWindow;
    // Not scanned yet: the loop scans a stretch itself rather than wait, and the keyboard and the
    // progress go on meanwhile.
    if (!ahead_->Help()) ahead_->WaitFor(kWait);
    if (!pace.PollKeys(kKeyChancesOfAFullWindow)) return ReadStatus::kStopped;
    if (firstWindow_) {
      pace.Progress(0, range_.end - range_.start);
    } else {
      Report(pace, kWindowSize);
    }
  }
}

// Fills the window in one request to the file layer (which buffers), then tells the pace. A
// short read means the file shrank under us: a read failure.
ReadStatus RangeReader::ReadWindow(SearchPace& pace) {
  const Place next = NextPlace();
  base_ = next.base;
  firstWindow_ = false;
  window_.base = next.base;
  window_.fill = 0;
  if (files_.Seek(file_, next.base) != 0) return ReadStatus::kFailed;
  if (next.count > 0) {
    std::int64_t moved = 0;
    if (files_.Read(file_, window_.bytes.data(), next.count, moved) != 0 || moved != next.count) {
      return ReadStatus::kFailed;
    }
  }
  window_.fill = static_cast<std::uint16_t>(next.count);
  if (!pace.PollKeys(next.count == kWindowSize ? kKeyChancesOfAFullWindow : window_.fill)) {
    return ReadStatus::kStopped;
  }
  Report(pace, next.count);
  if (next.count < kWindowSize) {
    rangeDone_ = true;
    // Nothing tests this status: a failure is the run-time error stop.
    const int status = files_.Close(file_);
    if (status != 0) RuntimeErrorStop(status, ErrorPlace::kCloseSearchFile);
  }
  return ReadStatus::kWindow;
}

ReadStatus RangeReader::NextWindow(Matcher& matcher, SearchPace& pace) {
  if (!aheadAsked_) {
    aheadAsked_ = true;
    ahead_ = StartAheadScan(files_, file_, range_, matcher, shared_);
  }
  const ReadStatus skipped =
      ahead_ ? SkipWindowsScannedAhead(pace) : SkipWindowsWithoutMatches(matcher, pace);
  if (skipped != ReadStatus::kWindow) return skipped;
  return ReadWindow(pace);
}

int OpenRangeReader(FileLayer& files, const ShortText& name, const SearchRange& range,
                    std::unique_ptr<SearchReader>& reader, FileIdentity* opened) {
  FileHandle file;
  int status = files.Open(name, OpenMode::kReadOnly, file);
  if (status != 0) return status;
  if (opened != nullptr) {
    status = files.IdentifyOpen(file, *opened);
    if (status != 0) {
      (void)files.Close(file);  // the run ends on the identification's status
      return status;
    }
  }
  reader = std::make_unique<RangeReader>(files, file, range);
  return 0;
}

}  // namespace vorn
