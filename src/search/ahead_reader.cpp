// The walk that scans ahead: what the threads found, passed in one step per stretch.
#include "search/ahead_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/files.h"
#include "platform/machine.h"
#include "search/matcher.h"

namespace vorn {

namespace {

// Stretches claimed when the tuning leaves it to the range: a few for every scanner of a short
// range, so that each takes part, and no larger than claiming costs nothing beside the reads. A
// range of more than 256 MiB takes larger ones, up to kHugeStretch, so that the ring of 256 holds
// long runs for every thread (a scanner's last stretch is what the others wait for at the end).
constexpr std::int64_t kSmallestStretch = std::int64_t{64} * 1024;
constexpr std::int64_t kLargestStretch = std::int64_t{1} << 20;
constexpr std::int64_t kHugeStretch = std::int64_t{4} << 20;
constexpr std::int64_t kStretchesPerScanner = 4;
// A thread reads consecutive stretches as one run, so that each thread's descriptor sees one long
// walk that the kernel reads ahead for: a cold file is then read as cat reads it (runs of 1 MiB:
// 1.6-1.9 x cat; of 8 MiB: 1.6-1.8; about one run per thread: 1.04). At most this many bytes.
constexpr std::int64_t kRunBytes = std::int64_t{64} << 20;

}  // namespace

ReadStatus AheadReader::SkipWindowsScannedAhead(SearchPace& pace) {
  const SearchRange& range = walk_.Range();
  // Consecutive windows start this far apart; the candidates that start in a window are the
  // positions from its base up to the next window's.
  const std::int64_t step = kWindowSize - range.len + 1;
  constexpr auto kWait = std::chrono::milliseconds(10);
  for (;;) {
    const WindowWalk::Place next = walk_.Next();
    if (next.count < kWindowSize) {
      // The threads and their descriptor go before the last window is read and the file closed.
      ahead_.reset();
      reads_.reset();
      return ReadStatus::kWindow;
    }
    const std::int64_t fullAhead = range.reverse ? (next.base - range.start) / step + 1
                                                 : (range.end - kWindowSize - next.base) / step + 1;
    const std::int64_t from = range.reverse ? next.base + step : next.base;
    const AheadKnown known = ahead_->Known(from);
    const std::int64_t clear = range.reverse ? from - known.clearTo : known.clearTo - from;
    const std::int64_t windows = std::min(clear / step, fullAhead);
    if (windows > 0) {
      const std::int64_t last = (windows - 1) * step;
      walk_.Pass(range.reverse ? next.base - last : next.base + last);
      const std::int64_t chances = std::min<std::int64_t>(windows * kKeyChancesOfAFullWindow,
                                                          std::numeric_limits<int>::max());
      if (!pace.PollKeys(static_cast<int>(chances))) return ReadStatus::kStopped;
      walk_.Report(pace, kWindowSize);
      continue;
    }
    if (known.decided) return ReadStatus::kWindow;
    // Not scanned yet: the loop scans a stretch itself rather than wait, and the keyboard and the
    // progress go on meanwhile.
    if (!ahead_->Help()) ahead_->WaitFor(kWait);
    if (!pace.PollKeys(kKeyChancesOfAFullWindow)) return ReadStatus::kStopped;
    if (walk_.First()) {
      pace.Progress(0, range.end - range.start);
    } else {
      walk_.Report(pace, kWindowSize);
    }
  }
}

ReadStatus AheadReader::NextWindow(Matcher& matcher, SearchPace& pace) {
  // The first window is read alone, before any thread reads: a hit there (a range begun at a
  // known offset) is handed on, and its copy reads the cold file, without the threads' reads
  // ahead of it in the device's queue. A copy of 128 MiB from a cold file took twice its cached
  // time behind them, and 1.35 times without them. The threads start with the next window, from
  // the matcher as the search prepared it, and end before the walk's last window.
  if (walk_.First()) return walk_.ReadWindow(pace);
  if (reads_ != nullptr && ahead_ == nullptr) {
    ahead_ = std::make_unique<AheadScan>(*reads_, matcher, plan_);
  }
  if (ahead_ != nullptr) {
    const ReadStatus skipped = SkipWindowsScannedAhead(pace);
    if (skipped != ReadStatus::kWindow) return skipped;
  }
  return walk_.ReadWindow(pace);
}

std::unique_ptr<SearchReader> OpenAheadReader(FileLayer& files, FileHandle file,
                                              const SearchRange& range, const Matcher& matcher,
                                              const AheadTuning& tuning) {
  if (tuning.threads < 0 || range.end - range.start < tuning.smallestRange) return nullptr;
  AheadPlan plan;
  plan.passHoles = !CanMatchZeros(matcher);
  const int cores = tuning.threads > 0 ? tuning.threads : UsableCores();
  if (cores < 2 && !plan.passHoles) return nullptr;
  // The loop scans whenever it would wait, so it stands for one of the cores.
  plan.threads = tuning.threads > 0 ? tuning.threads : std::max(1, cores - 1);
  // A count given is kept; one by the cores follows the data.
  plan.dataPerThread = tuning.threads > 0 ? 0 : tuning.dataPerThread;
  std::unique_ptr<SharedReads> reads;
  if (files.ShareReads(file, reads) != 0) return nullptr;
  plan.len = range.len;
  plan.first = range.start;
  plan.end = std::max(plan.first, range.end - plan.len + 1);
  plan.reverse = range.reverse;
  plan.stretch =
      tuning.stretch > 0
          ? tuning.stretch
          : std::clamp(
                (plan.end - plan.first) / (kStretchesPerScanner * (plan.threads + 1)),
                kSmallestStretch,
                std::max(kLargestStretch, std::min(kHugeStretch, (plan.end - plan.first) / 256)));
  plan.piece = tuning.piece;
  plan.largestMap = tuning.largestMap;
  plan.run = static_cast<int>(
      std::clamp<std::int64_t>((tuning.run > 0 ? tuning.run : kRunBytes) / plan.stretch, 1, 1024));
  plan.waited = tuning.waited;
  return std::make_unique<AheadReader>(files, file, range, std::move(reads), plan);
}

}  // namespace vorn
