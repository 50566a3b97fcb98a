// Reading the searched range in overlapping windows, forwards or backwards, and the choice of the
// reader that walks it.
#include "search/scan_window.h"

#include <cstdint>
#include <memory>

#include "platform/files.h"
#include "search/ahead_reader.h"
#include "search/plain_reader.h"

namespace vorn {

WindowWalk::~WindowWalk() {
  if (!closed_) (void)files_.Close(file_);
}

// A string of 5 bytes gives an overlap of 4. Forwards, a match starting in a window's last 4 bytes
// does not fit there, but lies whole in the next window, and none is met twice. When a full window
// ends exactly at the range's end, one more window of len - 1 bytes follows and ends the walk.
WindowWalk::Place WindowWalk::Next() const {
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

// Measures from base_, so the window must have gone through Pass first.
void WindowWalk::Report(SearchPace& pace, std::int64_t count) const {
  const std::int64_t done = range_.reverse ? range_.end - base_ : base_ + count - range_.start;
  pace.Progress(done, range_.end - range_.start);
}

ReadStatus WindowWalk::ReadWindow(SearchPace& pace) {
  const Place next = Next();
  // Next works from base_, so the place is taken before Pass moves it.
  Pass(next.base);
  window_.base = next.base;
  window_.fill = 0;
  if (files_.Seek(file_, next.base) != 0) return ReadStatus::kFailed;
  // The count is 0 for an empty range, or for a one-byte string after a full window that ended the
  // range.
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
    // Set before the close, so that the destructor does not close the file again even when this
    // close fails.
    closed_ = true;
    closeStatus_ = files_.Close(file_);
    if (closeStatus_ != 0) return ReadStatus::kCloseFailed;
  }
  return ReadStatus::kWindow;
}

int OpenSearchReader(FileLayer& files, const ShortText& name, const SearchRange& range,
                     const Matcher& matcher, const AheadTuning& tuning,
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
  // From here the reader's walk owns the file and closes it.
  reader = OpenAheadReader(files, file, range, matcher, tuning);
  if (reader == nullptr) reader = std::make_unique<PlainReader>(files, file, range);
  return 0;
}

}  // namespace vorn
