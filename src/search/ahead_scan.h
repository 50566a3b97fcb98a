// The stretches of the searched range ahead of the hit loop, scanned for matches on threads of
// their own, so that the loop passes at once over the windows in which nothing matches. The loop
// still reads every window that may hold a match and handles its hits itself, in its own order:
// the threads only tell it where it need not look. When no candidate that lies wholly in a hole
// can match, a stretch in a hole of the file is known to hold none without being read. Internal
// to the search.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "search/matcher.h"
#include "search/search.h"

namespace vorn {

class SharedReads;

struct AheadPlan {
  std::int64_t first = 0;  // the lowest start position of a candidate
  std::int64_t end = 0;    // one past the highest; first when no candidate fits
  int len = 1;             // bytes of a candidate
  bool reverse = false;    // the stretches are scanned from the end of the range down
  bool passHoles = false;  // no candidate that lies wholly in a hole can match
  int threads = 1;
  std::int64_t stretch = std::int64_t{256} * 1024;  // start positions scanned per read
  // The holes are mapped up front when the data lies in at most this many extents; otherwise
  // each stretch probes for them.
  int largestMap = 1024;
};

// What the scan knows of the start positions from a place in walk order on.
struct AheadKnown {
  // Forwards none of [from, clearTo) matches; backwards none of [clearTo, from).
  std::int64_t clearTo = 0;
  // The start next after them (forwards clearTo, backwards clearTo - 1) is scanned and may match,
  // or its stretch could not be read, or the stretches in flight end there: the loop reads its
  // window itself. Otherwise it is not scanned yet.
  bool decided = false;
};

class AheadScan {
 public:
  // reads must outlive the scan; the matcher is copied.
  AheadScan(SharedReads& reads, const Matcher& matcher, const AheadPlan& plan);
  ~AheadScan();
  AheadScan(const AheadScan&) = delete;
  AheadScan& operator=(const AheadScan&) = delete;

  // From one call to the next, from moves only in walk order (up forwards, down backwards); the
  // stretches behind it are given back for the threads to reuse.
  AheadKnown Known(std::int64_t from);
  // Waits at most timeout for one more stretch to be scanned than the last Known saw.
  void WaitFor(std::chrono::milliseconds timeout);
  // Ends the threads: once it returns, none of them reads the file or touches the scan.
  void Stop();

 private:
  struct Stretch;
  bool AllPlanned() const;
  struct Extent {
    std::int64_t start;
    std::int64_t end;
  };
  void MapData();
  bool Plan(Stretch& stretch);
  bool PlanByMap(Stretch& stretch);
  bool PlanByProbes(Stretch& stretch);
  void Scan(Stretch& stretch, Matcher& matcher, MatchSet& scratch);
  void Work();

  SharedReads& reads_;
  const Matcher prototype_;
  const AheadPlan plan_;
  std::mutex mutex_;
  std::condition_variable workable_;  // a stretch came free, or the scan stops
  std::condition_variable scanned_;   // a stretch is scanned
  std::vector<std::unique_ptr<Stretch>> ring_;
  std::int64_t planned_ = 0;     // stretches handed out
  std::int64_t taken_ = 0;       // the stretch the loop is at; the ones before it are free
  std::int64_t next_ = 0;        // where the next stretch begins (backwards: ends)
  std::int64_t span_ = 0;        // backwards: the stretch the next probe for a hole asks about
  std::vector<Extent> extents_;  // the data, in file order, when mapped_
  bool mapped_ = false;
  std::int64_t scannedCount_ = 0;
  std::int64_t seenScanned_ = 0;  // scannedCount_ when the loop last asked
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// How the search scans ahead; tests change it to run threads over small files.
struct AheadTuning {
  int threads = 0;  // 0: one per usable core; below 0: none, one thread walks the range
  std::int64_t stretch = std::int64_t{256} * 1024;
  // Below this the range is walked on one thread: starting threads would cost more than they win.
  std::int64_t smallestRange = std::int64_t{4} * 1024 * 1024;
  int largestMap = 1024;
};
AheadTuning& AheadScanTuning();

// The scan ahead of a range of the open file, for the matcher as prepared, with the shared reads
// it uses in reads; null when the range is walked on one thread alone (a small range, one core
// and no hole to pass, a layer that shares no reads).
std::unique_ptr<AheadScan> StartAheadScan(FileLayer& files, FileHandle file,
                                          const SearchRange& range, const Matcher& matcher,
                                          std::unique_ptr<SharedReads>& reads);

}  // namespace vorn
