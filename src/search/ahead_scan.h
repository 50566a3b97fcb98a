// The stretches of the searched range ahead of the hit loop, scanned for matches on threads of
// their own, so that the loop passes at once over the windows in which nothing matches. The loop
// still reads every window that may hold a match and handles its hits itself, in its own order:
// the threads only tell it where it need not look. When no candidate that lies wholly in a hole
// can match, a stretch in a hole of the file is known to hold none without being read. Internal
// to the search.
#pragma once

#include <array>
#include <atomic>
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
  int threads = 1;         // the threads that scan; the loop scans too while it would wait
  std::int64_t stretch = std::int64_t{1} << 20;  // start positions claimed at a time
  // Start positions read at a time, into the one buffer each scanner owns: a stretch is read in
  // pieces, each with the len - 1 bytes its last candidates reach past it.
  std::int64_t piece = std::int64_t{64} * 1024;
  // The holes are mapped up front when the data lies in at most this many extents; otherwise
  // each stretch probes for them.
  int largestMap = 1024;
};

// What the scan knows of the start positions from a place in walk order on.
struct AheadKnown {
  // Forwards none of [from, clearTo) matches; backwards none of [clearTo, from).
  std::int64_t clearTo = 0;
  // The start next after them (forwards clearTo, backwards clearTo - 1) may match: the loop reads
  // its window itself. Otherwise it is not scanned yet.
  bool decided = false;
  // When decided: the scan found that start matching. Otherwise it does not know: its stretch
  // held more matches than a stretch keeps, could not be read, or the stretches in flight end
  // there.
  bool matches = false;
};

class AheadScan {
 public:
  // Matches a stretch keeps, the first ones in walk order; past them the loop reads every window.
  static constexpr int kKept = 64;

  // reads must outlive the scan; the matcher is copied.
  AheadScan(SharedReads& reads, const Matcher& matcher, const AheadPlan& plan);
  ~AheadScan();
  AheadScan(const AheadScan&) = delete;
  AheadScan& operator=(const AheadScan&) = delete;

  // From one call to the next, from moves only in walk order (up forwards, down backwards); the
  // stretches behind it are given back for the threads to reuse. Called by the loop alone, as are
  // Help and WaitFor.
  AheadKnown Known(std::int64_t from);
  // Scans the next stretch no thread has taken yet on the calling thread; false when there is
  // none (all are taken, or as many are in flight as the scan holds).
  bool Help();
  // Waits at most timeout for the stretch the last Known stopped at to be scanned.
  void WaitFor(std::chrono::milliseconds timeout);
  // Ends the threads: once it returns, none of them reads the file or touches the scan.
  void Stop();

 private:
  struct Stretch;
  struct Scanner;
  bool AllPlanned() const;
  struct Extent {
    std::int64_t start;
    std::int64_t end;
  };
  void MapData();
  Stretch* Claim(std::int64_t& seq);
  void Finish(std::int64_t seq);
  bool Plan(Stretch& stretch);
  bool PlanByMap(Stretch& stretch);
  bool PlanByProbes(Stretch& stretch);
  void Scan(Stretch& stretch, Scanner& scanner);
  void Work();

  SharedReads& reads_;
  const Matcher prototype_;
  const AheadPlan plan_;
  std::mutex mutex_;
  std::condition_variable roomy_;    // a stretch came free, or the scan stops
  std::condition_variable scanned_;  // the stretch the loop waits for is scanned
  std::vector<std::unique_ptr<Stretch>> ring_;
  std::int64_t planned_ = 0;     // stretches handed out
  std::int64_t taken_ = 0;       // the stretch the loop is at; the ones before it are free
  std::int64_t next_ = 0;        // where the next stretch begins (backwards: ends)
  std::int64_t span_ = 0;        // backwards: the stretch the next probe for a hole asks about
  std::vector<Extent> extents_;  // the data, in file order, when mapped_
  bool mapped_ = false;
  std::int64_t pending_ = 0;  // the first stretch not scanned when the loop last asked
  bool loopWaits_ = false;    // in WaitFor: a scanner that finishes pending_ wakes it
  int scannersWait_ = 0;      // scanners waiting for a stretch to come free
  std::atomic<bool> stopping_{false};
  int loopCore_ = -1;                // where the loop ran when the threads were started
  std::unique_ptr<Scanner> helper_;  // the loop's own, made when it first helps
  std::vector<std::thread> threads_;
};

// How the search scans ahead; tests change it to run threads over small files.
struct AheadTuning {
  int threads = 0;           // 0: by the usable cores; below 0: none, one thread walks the range
  std::int64_t stretch = 0;  // 0: by the range and the threads
  std::int64_t piece = std::int64_t{64} * 1024;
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
