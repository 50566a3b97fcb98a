// The reader of the searched range through the file layer, as the search reads it. Internal to
// the search; the outside opens one through OpenRangeReader.
#pragma once

#include <cstdint>
#include <memory>

#include "search/ahead_scan.h"
#include "search/matcher.h"
#include "search/search.h"

namespace vorn {

// A stretch of the searched range read in one request, in which the windows without a match are
// scanned in place.
struct WindowBlock {
  static constexpr std::int64_t kSize = std::int64_t{128} * 1024;
  std::unique_ptr<std::uint8_t[]> bytes;
  std::int64_t start = 0;  // file position of bytes[0]
  std::int64_t length = 0;
  bool failed = false;  // a read came back short or failed: every window is read as it comes
};

class RangeReader final : public SearchReader {
 public:
  RangeReader(FileLayer& files, FileHandle file, const SearchRange& range);

  // Passes over the full windows ahead in which the matcher finds nothing, as the reads of those
  // windows would (the pace included), but without copying them out of the block. It stops
  // before a window with a match, a window the block could not be filled for and the last
  // window of the range; that one is then read alone, failures included. Each window read is
  // one positioning and one read of its bytes.
  ReadStatus NextWindow(Matcher& matcher, SearchPace& pace) override;
  const ScanWindow& Window() const override { return window_; }
  bool RangeDone() const override { return rangeDone_; }
  const SearchRange& Range() const override { return range_; }

 private:
  struct Place;
  Place NextPlace() const;
  ReadStatus SkipWindowsWithoutMatches(Matcher& matcher, SearchPace& pace);
  // The same with what the threads scanning ahead found: the full windows in which they found
  // nothing are passed at once, with one poll and one progress for each stretch of them. While
  // they have not scanned the next window yet it scans a stretch itself or waits for them, polling
  // all the while; it stops them before the range's last window.
  ReadStatus SkipWindowsScannedAhead(SearchPace& pace);
  const std::uint8_t* WindowInBlock(std::int64_t base, bool& failed);
  ReadStatus ReadWindow(SearchPace& pace);
  void Report(SearchPace& pace, std::int64_t count) const;

  FileLayer& files_;
  FileHandle file_;
  SearchRange range_;
  std::int64_t base_ = 0;  // file position of the first byte of the last window passed or read
  bool firstWindow_ = true;
  bool rangeDone_ = false;
  ScanWindow window_;
  WindowBlock block_;
  MatchSet scratch_;
  // The scan ahead, asked for at the first window, when the matcher is known; null when this
  // thread walks alone.
  bool aheadAsked_ = false;
  std::unique_ptr<SharedReads> shared_;  // outlives the threads that read through it
  std::unique_ptr<AheadScan> ahead_;
};

}  // namespace vorn
