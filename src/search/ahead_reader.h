// The walk of the searched range that scans the stretches ahead of it on threads of its own and
// passes at once over the windows they found empty. It hands the search what the plain walk
// hands it: the same windows with the same matches in the same order, the pace told for each,
// and a failure at the window where the plain walk's read fails. Internal to the search.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/files.h"
#include "search/ahead_scan.h"
#include "search/matcher.h"
#include "search/scan_window.h"
#include "search/search.h"

namespace vorn {

class AheadReader final : public WalkingReader {
 public:
  // The threads read through reads; they start once the first window has been read alone.
  AheadReader(FileLayer& files, FileHandle file, const SearchRange& range,
              std::unique_ptr<SharedReads> reads, const AheadPlan& plan)
      : WalkingReader(files, file, range), reads_(std::move(reads)), plan_(plan) {}

  // The full windows the threads found empty are passed in one step (one poll with all their
  // key chances, one progress). While they have not scanned the next window yet, the calling
  // thread scans a stretch itself or waits for them, polling all the while. The window that may
  // hold a match is then read alone, as the plain walk reads it; the threads stop before the
  // range's last window.
  ReadStatus NextWindow(Matcher& matcher, SearchPace& pace) override;

 private:
  ReadStatus SkipWindowsScannedAhead(SearchPace& pace);

  // Destroyed from the last up, and before the walk: the threads end before the reads they use,
  // and those before the file is closed. Both are let go before the range's last window.
  std::unique_ptr<SharedReads> reads_;
  AheadPlan plan_;
  std::unique_ptr<AheadScan> ahead_;
};

// The walk that scans ahead for a range of the open file and the matcher prepared for it, as
// tuning says; null when the range is walked on one thread alone (a small range, one core and
// no hole to pass, a layer that shares no reads).
std::unique_ptr<SearchReader> OpenAheadReader(FileLayer& files, FileHandle file,
                                              const SearchRange& range, const Matcher& matcher,
                                              const AheadTuning& tuning);

}  // namespace vorn
