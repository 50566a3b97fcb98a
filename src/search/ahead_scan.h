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
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/locks.h"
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
  // The threads that scan; the loop scans too while it would wait, and alone when the system
  // gives none.
  int threads = 1;
  // In a range with holes, mapped, no more threads start than there are this many bytes of data
  // in it (none below it: the loop scans it alone); 0 starts them all.
  std::int64_t dataPerThread = 0;
  std::int64_t stretch = std::int64_t{1} << 20;  // start positions claimed at a time
  // Start positions read at a time, into the one buffer each scanner owns: a stretch is read in
  // pieces, each with the len - 1 bytes its last candidates reach past it.
  std::int64_t piece = std::int64_t{64} * 1024;
  // The most consecutive stretches a thread claims at once and reads as one run, upwards in
  // either direction, through a descriptor of its own; fewer as the range runs out, and no more
  // than its share of the ring.
  int run = 1;
  // The holes are mapped up front when the data lies in at most this many extents; otherwise
  // each stretch probes for them.
  int largestMap = 1024;
  // Told after each wait of the loop for the threads, with the longest it may have lasted: a
  // test's own time source takes it as passed. None in the program.
  void (*waited)(std::chrono::milliseconds) = nullptr;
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

// The protocol. A stretch is a run of start positions; the ring's slots hold the stretches in
// flight, stretch seq in slot seq % slots. Four counters, all under mutex_, split the stretches
// handed out so far, in walk order:
//
//     taken_ <= pending_ <= planned_ <= taken_ + slots
//
// [0, taken_) are behind the loop and their slots free; taken_ is the one the loop is at;
// pending_ is the first stretch not scanned when the loop last asked; [planned_, ...) are not
// handed out yet. Every lock holder keeps this, and debug builds check it whenever the lock is
// given up (CheckRing).
//
// A stretch goes through three states of its slot (state_, under the lock):
// - kClaimed: Claim (under the lock) has planned it (lo, hi, hole), for a thread, which claims a
//   run of consecutive stretches at once (ClaimRun), or for the loop helping, which claims one;
// - kScanning: set under the lock by the one scanner that takes it, the thread whose run it is
//   or the loop taking over a stretch the thread has not begun (the thread then passes it). That
//   scanner alone writes its verdict (knownTo, kept, matches) without the lock, and reads the
//   plan; nobody else touches the stretch meanwhile;
// - kDone: Finish (under the lock) sets it; from then on the stretch is read-only, read by the
//   loop under the lock, until the loop passes it (taken_ moves on) and a later Claim reuses its
//   slot. The lock taken by Finish and then by the loop hands the verdict over.
class AheadScan {
 public:
  // Matches a stretch keeps, the first ones in walk order; past them the loop reads every window.
  static constexpr int kKept = 64;

  // Starts the threads, as many of plan.threads as the system gives; reads must outlive the scan;
  // the matcher is copied.
  AheadScan(SharedReads& reads, const Matcher& matcher, const AheadPlan& plan);
  ~AheadScan();
  AheadScan(const AheadScan&) = delete;
  AheadScan& operator=(const AheadScan&) = delete;

  // From one call to the next, from moves only in walk order (up forwards, down backwards); the
  // stretches behind it are given back for the threads to reuse. Called by the loop alone, as are
  // Help and WaitFor. A decided answer pauses the threads until the next call: the loop then reads
  // that window itself and hands its hits on, and a hit's copy reads the same file, which the
  // device serves faster alone. A thread finishes the piece it is reading first.
  AheadKnown Known(std::int64_t from) VORN_EXCLUDES(mutex_);
  // Threads paused now, and those the scan runs on (for the tests).
  int ThreadsPaused() VORN_EXCLUDES(mutex_);
  int Threads() VORN_EXCLUDES(mutex_);
  // Scans on the calling thread, the loop, the stretch it took up before, or else one it takes up
  // when that stands in memory: the next one no thread has taken, or the first of a thread's run
  // that its thread has not begun. Waits for the device at most once a call. False when it did
  // nothing: no stretch is left to take, or the one it would take is not in memory.
  bool Help() VORN_EXCLUDES(mutex_);
  // Waits at most timeout for the stretch the last Known stopped at to be scanned.
  void WaitFor(std::chrono::milliseconds timeout) VORN_EXCLUDES(mutex_);
  // Ends the threads: once it returns, none of them reads the file or touches the scan.
  void Stop() VORN_EXCLUDES(mutex_);

 private:
  struct Stretch;
  struct Scanner;
  struct Extent {
    std::int64_t start;
    std::int64_t end;
  };
  std::int64_t Slots() const { return static_cast<std::int64_t>(ring_.size()); }
  Stretch& Slot(std::int64_t seq) const;
  bool AllPlanned() const VORN_REQUIRES(mutex_);
  std::int64_t StretchBelow(std::int64_t hi) const;
  std::int64_t StretchesLeft() const VORN_REQUIRES(mutex_);
  void CheckRing() const VORN_REQUIRES(mutex_);
  void MapData() VORN_REQUIRES(mutex_);
  std::int64_t MappedData() const VORN_REQUIRES(mutex_);
  Stretch* Claim(std::int64_t& seq) VORN_REQUIRES(mutex_);
  void Finish(std::int64_t seq) VORN_REQUIRES(mutex_);
  bool Plan(Stretch& stretch) VORN_REQUIRES(mutex_);
  bool PlanByMap(Stretch& stretch) VORN_REQUIRES(mutex_);
  bool PlanByProbes(Stretch& stretch) VORN_REQUIRES(mutex_);
  std::int64_t RunNow() const VORN_REQUIRES(mutex_);
  std::int64_t Unbegun() const VORN_REQUIRES(mutex_);
  enum class Taken { kNone, kHole, kToScan };
  Taken TakeUp() VORN_EXCLUDES(mutex_);
  int ClaimRun(std::int64_t& first) VORN_REQUIRES(mutex_);
  bool Scan(Stretch& stretch, Scanner& scanner, SharedReads& reads, int waits);
  bool StandsInMemory(std::int64_t lo, std::int64_t hi);
  bool RangeInMemory();
  void Work() VORN_EXCLUDES(mutex_);
  void WaitWhilePaused() VORN_EXCLUDES(mutex_);

  // Set at the start and only read after it, by every thread.
  SharedReads& reads_;
  const Matcher prototype_;
  const AheadPlan plan_;
  int loopCore_ = -1;            // where the loop ran when the threads were started
  std::int64_t longestRun_ = 1;  // stretches; a thread's share of the ring at most
  // The slots; the vector never changes once made. What guards a stretch is its hand (above).
  std::vector<std::unique_ptr<Stretch>> ring_;

  mutable Mutex mutex_;
  CondVar roomy_;    // a stretch came free, or the scan stops
  CondVar scanned_;  // the stretch the loop waits for is scanned
  // Per slot: its stretch claimed (a thread's run, not begun), being scanned, or done (scanned,
  // or free once the loop has passed it).
  enum State : char { kClaimed, kScanning, kDone };
  std::vector<State> state_ VORN_GUARDED_BY(mutex_);
  std::int64_t roundRun_ VORN_GUARDED_BY(mutex_) = 0;  // the runs of the round under way
  int roundLeft_ VORN_GUARDED_BY(mutex_) = 0;          // its runs not yet claimed
  std::int64_t planned_ VORN_GUARDED_BY(mutex_) = 0;   // stretches handed out
  std::int64_t taken_ VORN_GUARDED_BY(mutex_) = 0;     // the stretch the loop is at
  std::int64_t pending_ VORN_GUARDED_BY(mutex_) = 0;   // the first not scanned when the loop asked
  std::int64_t next_ VORN_GUARDED_BY(mutex_) =
      0;  // where the next stretch begins (backwards: ends)
  std::int64_t span_ VORN_GUARDED_BY(mutex_) = 0;  // backwards: the stretch a hole probe asks about
  std::vector<Extent> extents_ VORN_GUARDED_BY(mutex_);  // the data, in file order, when mapped_
  bool mapped_ VORN_GUARDED_BY(mutex_) = false;
  bool loopWaits_ VORN_GUARDED_BY(mutex_) = false;  // in WaitFor: finishing pending_ wakes it
  int scannersWait_ VORN_GUARDED_BY(mutex_) = 0;    // scanners waiting for a stretch to come free
  int started_ VORN_GUARDED_BY(mutex_) = 0;         // threads the scan runs on
  int gaveUp_ VORN_GUARDED_BY(mutex_) = 0;          // of them, those without the memory to scan
  CondVar resumed_;                                 // the pause is over, or the scan stops
  bool paused_ VORN_GUARDED_BY(mutex_) = false;     // from a decided Known to the next one
  int scannersPaused_ VORN_GUARDED_BY(mutex_) = 0;  // threads waiting for the pause to end
  // Written under the lock (so that no waiter misses them), read without it between pieces.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> pausing_{false};  // paused_, for a look between pieces

  // The loop's alone.
  std::unique_ptr<Scanner> helper_;  // made when it first helps
  std::int64_t helping_ = -1;        // the stretch it has taken up and not finished
  std::vector<std::thread> threads_;
};

}  // namespace vorn
