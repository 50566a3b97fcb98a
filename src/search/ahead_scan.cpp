// The threads that scan ahead of the hit loop, and what they tell it.
#include "search/ahead_scan.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "platform/files.h"
#include "platform/machine.h"

namespace vorn {

namespace {

// Stretches in flight per thread: as many as its longest run. A stretch in flight keeps only its
// verdict, not its bytes, so the ring reaches far ahead of the loop in little memory: with 64
// matches kept, about 550 bytes a stretch.
constexpr std::int64_t kSlotsPerThread = 24;
constexpr std::int64_t kSmallestRing = 64;
constexpr std::int64_t kLargestRing = 320;
// Backwards the next hole is probed over a stretch that doubles while it finds only holes.
constexpr std::int64_t kLargestSpan = std::int64_t{1} << 40;

std::size_t Index(std::int64_t i) {  // never negative here
  return static_cast<std::size_t>(i);
}

}  // namespace

struct AheadScan::Stretch {
  std::int64_t lo = 0;  // the start positions [lo, hi)
  std::int64_t hi = 0;
  bool hole = false;  // lies wholly in a hole: nothing matches, nothing was read
  // The verdict covers forwards [lo, knownTo), backwards [knownTo, hi): the whole stretch unless
  // it held more than kKept matches or a read of it failed or came back short.
  std::int64_t knownTo = 0;
  int kept = 0;
  std::array<std::int64_t, kKept> matches{};  // the starts that match, in walk order
};

// What one scanning thread owns: its matcher, whose choice of filter carries on from stretch to
// stretch, and the one buffer it reads every piece into.
struct AheadScan::Scanner {
  Scanner(const Matcher& prototype, std::int64_t bytes)
      : matcher(prototype), buffer(std::make_unique_for_overwrite<std::uint8_t[]>(Index(bytes))) {}
  Matcher matcher;
  MatchSet scratch;
  std::array<std::int64_t, kKept> matches{};  // backwards: the last ones found
  std::unique_ptr<std::uint8_t[]> buffer;
  // Where the scan of the stretch in hand stands, so that the loop can take it up again.
  std::int64_t at = 0;      // the first start of the next piece
  std::int64_t found = 0;   // matches found above the last piece that failed
  std::int64_t unread = 0;  // backwards: the verdict covers [unread, hi) at best
  void Begin(const Stretch& stretch) {
    at = stretch.lo;
    found = 0;
    unread = stretch.lo;
  }
};

AheadScan::AheadScan(SharedReads& reads, const Matcher& matcher, const AheadPlan& plan)
    : reads_(reads), prototype_(matcher), plan_(plan), loopCore_(CurrentCore()) {
  const std::int64_t threads = std::max(1, plan.threads);
  const std::int64_t slots = std::clamp(threads * kSlotsPerThread, kSmallestRing, kLargestRing);
  // A cached file is scanned fastest a stretch at a time, the threads and the loop sharing them as
  // they come (in runs: 1.2 x on every core, 1.5 x on two); a cold one in runs.
  longestRun_ = RangeInMemory() ? 1 : std::clamp<std::int64_t>(plan.run, 1, slots / threads);
  for (std::int64_t i = 0; i < slots; ++i) ring_.push_back(std::make_unique<Stretch>());
  std::int64_t toStart = threads;
  {
    const MutexLock lock(mutex_);  // no thread yet: only for the compiler's checks
    state_.assign(Index(slots), kDone);
    next_ = plan.reverse ? plan.end : plan.first;
    span_ = plan.stretch;
    if (plan.passHoles) MapData();
    // Only a range with holes: a dense one is scanned on every thread from the smallest range on.
    const std::int64_t data = mapped_ ? MappedData() : 0;
    if (mapped_ && plan.dataPerThread > 0 && data < plan.end + plan.len - 1 - plan.first) {
      toStart = std::min(toStart, data / plan.dataPerThread);
    }
    started_ = static_cast<int>(toStart);  // the runs are sized for them as they start
  }
  threads_.reserve(static_cast<std::size_t>(toStart));  // a thread started is always joined
  for (std::int64_t i = 0; i < toStart; ++i) {
    std::thread thread;
    // With fewer threads, or none, the loop's own scans take the stretches no thread claims.
    if (!StartThread(thread, [this] { Work(); })) break;
    threads_.push_back(std::move(thread));
  }
  const MutexLock lock(mutex_);
  started_ = static_cast<int>(threads_.size());  // those the system gave
}

AheadScan::~AheadScan() {
  Stop();
}

void AheadScan::Stop() {
  {
    const MutexLock lock(mutex_);
    stopping_ = true;
  }
  roomy_.NotifyAll();
  scanned_.NotifyAll();
  resumed_.NotifyAll();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

AheadScan::Stretch& AheadScan::Slot(std::int64_t seq) const {
  return *ring_[Index(seq % Slots())];
}

bool AheadScan::AllPlanned() const {
  return plan_.reverse ? next_ <= plan_.first : next_ >= plan_.end;
}

void AheadScan::CheckRing() const {
  assert(0 <= taken_ && taken_ <= pending_ && pending_ <= planned_ && planned_ <= taken_ + Slots());
}

// The file's data over the bytes the candidates reach, as its holes tell it, when it lies in few
// extents: the stretches are then planned without a probe of their own.
void AheadScan::MapData() {
  const std::int64_t bytesEnd = plan_.end + plan_.len - 1;
  std::int64_t from = plan_.first;
  while (from < bytesEnd) {
    if (static_cast<int>(extents_.size()) >= plan_.largestMap) return;
    std::int64_t data = 0;
    std::int64_t hole = 0;
    if (reads_.NextData(from, data) != 0) return;
    if (data >= bytesEnd) break;
    if (reads_.NextHole(data, hole) != 0 || hole <= data) return;
    extents_.push_back({data, hole});
    from = hole;
  }
  mapped_ = true;
}

// The bytes of data the candidates reach, as mapped.
std::int64_t AheadScan::MappedData() const {
  const std::int64_t bytesEnd = plan_.end + plan_.len - 1;
  std::int64_t data = 0;
  for (const Extent& extent : extents_) {
    data += std::max<std::int64_t>(
        0, std::min(extent.end, bytesEnd) - std::max(extent.start, plan_.first));
  }
  return data;
}

// Backwards: where the stretch that ends at hi begins. The stretches lie where forwards lays them,
// one every stretch from the range's first start, the one cut short at the top. On a grid from
// the end of a range that ends on a page, every piece would begin len - 1 bytes into the page
// below it, and the device served the whole scan slower (ClaimRun has the figures).
std::int64_t AheadScan::StretchBelow(std::int64_t hi) const {
  return plan_.first + (hi - 1 - plan_.first) / plan_.stretch * plan_.stretch;
}

// Under the lock: where the next stretch lies, and whether the holes of the file tell its answer
// without a read.
bool AheadScan::Plan(Stretch& stretch) {
  if (!plan_.passHoles) {
    if (plan_.reverse) {
      stretch.hi = next_;
      stretch.lo = StretchBelow(next_);
      next_ = stretch.lo;
    } else {
      stretch.lo = next_;
      stretch.hi = std::min(plan_.end, next_ + plan_.stretch);
      next_ = stretch.hi;
    }
    return false;
  }
  return mapped_ ? PlanByMap(stretch) : PlanByProbes(stretch);
}

// With the data mapped. A candidate lies wholly in a hole when all its bytes do: forwards the
// starts before the next data, less the candidate's tail; backwards those after the last data.
bool AheadScan::PlanByMap(Stretch& stretch) {
  const std::int64_t tail = plan_.len - 1;  // bytes a candidate reaches past its start
  if (!plan_.reverse) {
    const std::int64_t lo = next_;
    stretch.lo = lo;
    const auto extent = std::upper_bound(
        extents_.begin(), extents_.end(), lo,
        [](std::int64_t at, const Extent& e) { return at < e.end; });  // the first to end after lo
    // Candidates that reach the data: from the tail before it on, they are scanned.
    const bool hole = extent == extents_.end() || extent->start - tail > lo;
    if (hole) {
      const std::int64_t data =
          extent == extents_.end() ? std::numeric_limits<std::int64_t>::max() : extent->start;
      stretch.hi = std::min(plan_.end, data - tail);
    } else {
      // Ends where the data does, so that the next stretch passes the hole after it, also when it
      // begins in the tail before the data (as it does after a hole).
      stretch.hi = std::min({plan_.end, lo + plan_.stretch, extent->end});
    }
    next_ = stretch.hi;
    return hole;
  }
  const std::int64_t hi = next_;
  stretch.hi = hi;
  // The last extent that begins below the bytes the candidates before hi reach.
  const auto above =
      std::lower_bound(extents_.begin(), extents_.end(), hi + tail,
                       [](const Extent& e, std::int64_t at) { return e.start < at; });
  bool hole = false;
  if (above == extents_.begin() || std::prev(above)->end < hi) {
    const std::int64_t dataEnd = above == extents_.begin() ? plan_.first : std::prev(above)->end;
    stretch.lo = std::max(plan_.first, dataEnd);
    hole = true;
  } else {
    // Starts where a candidate first reaches the data, so that the next one passes the hole below.
    stretch.lo = std::max(StretchBelow(hi), std::prev(above)->start - tail);
  }
  next_ = stretch.lo;
  return hole;
}

// Without a map, a probe per stretch. Forwards the hole ahead is known exactly; backwards only
// whether a stretch holds any data, so the stretch asked about doubles while it holds none.
bool AheadScan::PlanByProbes(Stretch& stretch) {
  const std::int64_t tail = plan_.len - 1;
  std::int64_t at = 0;
  if (!plan_.reverse) {
    stretch.lo = next_;
    stretch.hi = std::min(plan_.end, next_ + plan_.stretch);
    if (reads_.NextData(stretch.lo, at) == 0 && at - tail > stretch.lo) {
      // Every candidate that starts before at - tail lies wholly in the hole.
      stretch.hi = std::min(plan_.end, at - tail);
      next_ = stretch.hi;
      return true;
    }
    // A stretch ends where the data does, so that the hole after it is passed by the next one.
    if (reads_.NextHole(stretch.lo, at) == 0 && at > stretch.lo && at < stretch.hi) {
      stretch.hi = at;
    }
    next_ = stretch.hi;
    return false;
  }
  stretch.hi = next_;
  for (;;) {
    stretch.lo = std::max(plan_.first, next_ - span_);
    if (reads_.NextData(stretch.lo, at) == 0 && at >= stretch.hi + tail) {
      span_ = std::min(2 * span_, kLargestSpan);
      next_ = stretch.lo;
      return true;
    }
    if (span_ == plan_.stretch) break;
    span_ = plan_.stretch;  // data somewhere below: ask again about one stretch
  }
  stretch.lo = StretchBelow(next_);
  next_ = stretch.lo;
  return false;
}

// Reads the stretch piece by piece into the scanner's buffer, upwards in either direction, so that
// the kernel reads a cold file ahead of each thread, from where the scanner stands (Begin). True
// once the verdict is written; false when it stopped before a piece it would have had to wait for
// the device for, having waited for waits pieces already (below 0: it waits as often as it needs).
// Forwards it keeps the first matches and stops at the kKept-th or at a read that fails or comes
// back short: the verdict ends there. Backwards the matches the loop meets first are the highest,
// so it keeps the last kKept of those above the highest piece it could not read, and hands them
// on from the top down.
bool AheadScan::Scan(Stretch& stretch, Scanner& scanner, SharedReads& reads, int waits) {
  const std::int64_t tail = plan_.len - 1;       // bytes a candidate reaches past its start
  const std::int64_t step = kWindowSize - tail;  // the candidates of a full window
  const std::int64_t piece = std::min(plan_.piece, plan_.stretch);
  const bool reverse = plan_.reverse;
  std::uint8_t* const bytes = scanner.buffer.get();
  auto& ring = scanner.matches;  // backwards: match n in ring[n % kKept]
  std::int64_t& found = scanner.found;
  for (; scanner.at < stretch.hi; scanner.at += piece) {
    const std::int64_t base = scanner.at;
    const std::int64_t count = std::min(piece, stretch.hi - base);
    const std::int64_t need = count + tail;
    std::int64_t moved = 0;
    int status = ECANCELED;
    if (waits < 0 && pausing_.load(std::memory_order_relaxed)) WaitWhilePaused();
    if (!stopping_ && waits < 0) {
      status = reads.ReadAt(base, bytes, need, moved);
    } else if (!stopping_) {
      status = reads.ReadCachedAt(base, bytes, need, moved);
      if (status != 0 || moved != need) {  // not all of it in memory, or a failure to tell
        if (waits == 0) return false;
        --waits;
        status = reads.ReadAt(base, bytes, need, moved);
      }
    }
    if (status != 0 || moved != need) {
      if (!reverse || stopping_) {
        stretch.kept = reverse ? 0 : static_cast<int>(found);
        stretch.knownTo = reverse ? stretch.hi : base;
        return true;
      }
      found = 0;
      scanner.unread = base + count;
      continue;
    }
    for (std::int64_t off = 0; off < count; off += step) {
      const int fill = static_cast<int>(std::min<std::int64_t>(kWindowSize, need - off));
      if (FindMatches(scanner.matcher, bytes + off, fill, scanner.scratch) == 0) continue;
      const auto& bits = scanner.scratch.bits;
      for (std::size_t w = 0; w < bits.size(); ++w) {
        for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
          const std::int64_t at =
              base + off + static_cast<std::int64_t>(w) * 64 + std::countr_zero(word);
          if (reverse) {
            ring[Index(found++ % kKept)] = at;
            continue;
          }
          stretch.matches[Index(found++)] = at;
          if (found == kKept) {
            stretch.kept = kKept;
            stretch.knownTo = at + 1;
            return true;
          }
        }
      }
    }
  }
  const std::int64_t kept = std::min<std::int64_t>(found, kKept);
  stretch.kept = static_cast<int>(kept);
  if (!reverse) {
    stretch.knownTo = stretch.hi;
    return true;
  }
  for (std::int64_t i = 0; i < kept; ++i)
    stretch.matches[Index(i)] = ring[Index((found - 1 - i) % kKept)];
  // Past the kept ones the loop reads every window: below the lowest of them when more were found.
  stretch.knownTo = found > kKept ? stretch.matches[Index(kKept - 1)] : scanner.unread;
  return true;
}

// Under the lock: the next stretch planned and handed to the caller as seq, or null when there is
// none to give (every one is planned, as many are in flight as the ring holds, the scan stops).
AheadScan::Stretch* AheadScan::Claim(std::int64_t& seq) {
  if (stopping_ || AllPlanned() || planned_ - taken_ >= Slots()) return nullptr;
  seq = planned_++;
  Stretch& stretch = Slot(seq);
  state_[Index(seq % Slots())] = kClaimed;
  stretch.hole = Plan(stretch);
  // Stretches follow each other without a gap in walk order, within the candidates' starts.
  assert(plan_.first <= stretch.lo && stretch.lo < stretch.hi && stretch.hi <= plan_.end);
  assert(plan_.reverse ? next_ == stretch.lo : next_ == stretch.hi);
  CheckRing();
  return &stretch;
}

// Under the lock: the stretch seq is scanned; the loop is woken only when it waits for this one.
void AheadScan::Finish(std::int64_t seq) {
  assert(taken_ <= seq && seq < planned_);  // a claimed stretch is never passed before it is done
  state_[Index(seq % Slots())] = kDone;
  if (loopWaits_ && seq == pending_) scanned_.NotifyOne();
}

std::int64_t AheadScan::StretchesLeft() const {
  const std::int64_t left = plan_.reverse ? next_ - plan_.first : plan_.end - next_;
  return (left + plan_.stretch - 1) / plan_.stretch;
}

// The stretches left to plan shared equally among the threads, one run each, a round at a time:
// a cold file is read fastest in runs as long as that (the stretches split unevenly, a thread's
// second, shorter run is what the others wait for at the end: 1.4-1.5 x cat). Whatever comes
// unevenly out of a cached file the loop takes over (Help).
std::int64_t AheadScan::RunNow() const {
  if (roundLeft_ > 0) return roundRun_;
  const std::int64_t threads = std::max(1, started_ - gaveUp_);
  return std::clamp<std::int64_t>((StretchesLeft() + threads - 1) / threads, 1, longestRun_);
}

int AheadScan::ClaimRun(std::int64_t& first) {
  // Room for a whole run, or none is claimed: a run cut short is a short read of the device.
  const std::int64_t run = RunNow();
  if (Slots() - (planned_ - taken_) < run) return 0;
  std::int64_t take = run;
  if (roundLeft_ == 0) {
    roundRun_ = run;
    roundLeft_ = std::max(1, started_ - gaveUp_);
    // The round that ends the range has a short run, which forwards claims last, at the top.
    // Backwards it is claimed first, so that it lies at the top of the round as forwards has it.
    // A cold 256 MiB range scanned backwards against forwards, in alternating pairs: 1.17 x with
    // the short run at the bottom and the grid from the end, 1.12 with this alone, 1.08 with the
    // grid alone (StretchBelow), 1.00 with both.
    const std::int64_t left = StretchesLeft();
    if (plan_.reverse && left < run * roundLeft_ && left % run != 0) take = left % run;
  }
  --roundLeft_;
  first = planned_;
  int claimed = 0;
  std::int64_t seq = 0;
  while (claimed < take && Claim(seq) != nullptr) ++claimed;
  return claimed;
}

void AheadScan::Work() {
  MoveOffCore(loopCore_);  // the loop goes on scanning on its own core
  std::unique_ptr<Scanner> owned;
  try {
    owned =
        std::make_unique<Scanner>(prototype_, std::min(plan_.piece, plan_.stretch) + plan_.len - 1);
  } catch (const std::bad_alloc&) {
    // Claims nothing: the other threads and the loop scan the stretches, the loop also those that
    // do not stand in memory once no thread is left.
    const MutexLock lock(mutex_);
    ++gaveUp_;
    return;
  }
  Scanner& scanner = *owned;
  // A descriptor of its own, so that the kernel reads ahead for this thread's runs alone; the
  // shared one where none can be had.
  std::unique_ptr<SharedReads> own;
  SharedReads& reads = reads_.OpenAnother(own) == 0 ? *own : reads_;
  mutex_.Lock();
  for (;;) {
    std::int64_t first = 0;
    const int claimed = ClaimRun(first);
    if (claimed == 0) {
      if (stopping_ || AllPlanned()) break;
      ++scannersWait_;
      roomy_.Wait(mutex_);
      --scannersWait_;
      continue;
    }
    mutex_.Unlock();
    // Upwards through the file in either direction: backwards the run's stretches were claimed
    // from the top down. A stretch the loop took over meanwhile is passed.
    mutex_.Lock();
    for (int i = 0; i < claimed; ++i) {
      const std::int64_t seq = plan_.reverse ? first + claimed - 1 - i : first + i;
      // Taken over by the loop: being scanned, done, or passed and its slot given to another.
      if (seq < taken_ || state_[Index(seq % Slots())] != kClaimed) continue;
      state_[Index(seq % Slots())] = kScanning;
      mutex_.Unlock();
      Stretch& stretch = Slot(seq);  // this thread's until it is finished
      if (!stretch.hole) {
        scanner.Begin(stretch);
        (void)Scan(stretch, scanner, reads, -1);  // waits as it must: always done
      }
      mutex_.Lock();
      Finish(seq);
    }
  }
  mutex_.Unlock();
}

// Under the lock: the first stretch of a thread's run that its thread has not begun, nearest the
// loop, for the loop to take over; -1 when there is none.
std::int64_t AheadScan::Unbegun() const {
  for (std::int64_t seq = pending_; seq < planned_; ++seq) {
    if (state_[Index(seq % Slots())] == kClaimed) return seq;
  }
  return -1;
}

// Where the system cannot tell, the first piece is tried (which starts reading it in).
bool AheadScan::StandsInMemory(std::int64_t lo, std::int64_t hi) {
  bool whole = false;
  if (const int status = reads_.InMemory(lo, hi - lo, whole); status != EOPNOTSUPP) {
    return status == 0 && whole;
  }
  std::uint8_t byte = 0;
  std::int64_t moved = 0;
  return reads_.ReadCachedAt(lo, &byte, 1, moved) == 0 && moved == 1;
}

// Whether the range looks cached: a piece at each of a few places in it stands in memory.
bool AheadScan::RangeInMemory() {
  constexpr int kPlaces = 4;
  const std::int64_t size = plan_.end - plan_.first;
  for (int k = 0; k < kPlaces; ++k) {
    const std::int64_t lo = plan_.first + size / kPlaces * k;
    if (!StandsInMemory(lo, std::min(plan_.end, lo + plan_.piece) + plan_.len - 1)) return false;
  }
  return true;
}

bool AheadScan::Help() {
  if (helper_ == nullptr) {
    helper_ =
        std::make_unique<Scanner>(prototype_, std::min(plan_.piece, plan_.stretch) + plan_.len - 1);
  }
  if (helping_ < 0) {
    const Taken taken = TakeUp();
    if (taken != Taken::kToScan) return taken == Taken::kHole;
  }
  // The stretch is the loop's until it is finished; it waits for the device at most once a call,
  // then goes back to its polls.
  if (!Scan(Slot(helping_), *helper_, reads_, 1)) return true;
  const MutexLock lock(mutex_);
  Finish(helping_);
  helping_ = -1;
  return true;
}

// The next stretch no thread has planned, or else one a thread has not begun; none when there is
// none, or it does not stand in memory: a cold stretch is left to the threads, since the loop
// reading it from the device would hold up every stretch after it (cold, 1.6 x cat with the loop
// helping so), and the keys meanwhile. Without a thread the loop reads them all, a piece a call.
AheadScan::Taken AheadScan::TakeUp() {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  std::int64_t unbegun = -1;
  bool alone = false;
  {
    const MutexLock lock(mutex_);
    if (stopping_) return Taken::kNone;
    alone = started_ - gaveUp_ <= 0;
    if (!AllPlanned() && planned_ - taken_ < Slots()) {
      lo = plan_.reverse ? std::max(plan_.first, next_ - plan_.stretch) : next_;
      hi = plan_.reverse ? next_ : std::min(plan_.end, next_ + plan_.stretch);
    } else {
      unbegun = Unbegun();
      if (unbegun < 0) return Taken::kNone;
      lo = Slot(unbegun).lo;
      hi = Slot(unbegun).hi;
    }
  }
  if (!alone && !StandsInMemory(lo, hi + plan_.len - 1)) return Taken::kNone;
  const MutexLock lock(mutex_);
  std::int64_t seq = -1;
  if (unbegun < 0) {
    if (Claim(seq) == nullptr) return Taken::kNone;
  } else if (unbegun >= taken_ && state_[Index(unbegun % Slots())] == kClaimed) {
    seq = unbegun;  // its thread passes it
  } else {
    return Taken::kNone;  // begun meanwhile
  }
  state_[Index(seq % Slots())] = kScanning;
  if (Slot(seq).hole) {
    Finish(seq);
    return Taken::kHole;
  }
  helping_ = seq;
  helper_->Begin(Slot(seq));
  return Taken::kToScan;
}

void AheadScan::WaitWhilePaused() {
  const MutexLock lock(mutex_);
  ++scannersPaused_;
  while (paused_ && !stopping_) resumed_.Wait(mutex_);
  --scannersPaused_;
}

int AheadScan::ThreadsPaused() {
  const MutexLock lock(mutex_);
  return scannersPaused_;
}

int AheadScan::Threads() {
  const MutexLock lock(mutex_);
  return started_;
}

AheadKnown AheadScan::Known(std::int64_t from) {
  const bool reverse = plan_.reverse;
  AheadKnown known{from, false, false};
  bool wake = false;
  bool resume = false;
  {
    const MutexLock lock(mutex_);
    const bool wasPaused = paused_;
    bool freed = false;
    while (taken_ < planned_ && state_[Index(taken_ % Slots())] == kDone &&
           (reverse ? from <= Slot(taken_).lo : from >= Slot(taken_).hi)) {
      ++taken_;
      freed = true;
    }
    pending_ = planned_;
    for (std::int64_t seq = taken_; seq < planned_ && !known.decided; ++seq) {
      if (state_[Index(seq % Slots())] != kDone) {
        pending_ = seq;
        break;
      }
      const Stretch& s = Slot(seq);
      if (s.hole) {
        known.clearTo = reverse ? s.lo : s.hi;
        continue;
      }
      for (int i = 0; i < s.kept; ++i) {
        const std::int64_t match = s.matches[Index(i)];
        if (reverse ? match < known.clearTo : match >= known.clearTo) {
          known.clearTo = reverse ? match + 1 : match;
          known.decided = known.matches = true;
          break;
        }
      }
      if (known.decided) break;
      if (s.knownTo != (reverse ? s.lo : s.hi)) {
        // Past its verdict the loop reads every window itself.
        known.clearTo =
            reverse ? std::min(known.clearTo, s.knownTo) : std::max(known.clearTo, s.knownTo);
        known.decided = true;
        break;
      }
      known.clearTo = reverse ? s.lo : s.hi;
    }
    // Every stretch in flight scanned and the ring full: small stretches (between the holes of a
    // fragmented file) may hold less than the loop's next window, which it then reads itself, so
    // that it moves on and frees them.
    if (!known.decided && pending_ == planned_ && planned_ - taken_ >= Slots()) {
      known.decided = true;
    }
    // Threads paused by one decided answer stay paused through the next: waking them between
    // the hits of a dense stretch (a futex storm of every thread at every hit) gains nothing,
    // since the loop reads those windows itself; they go on once the loop needs them again.
    paused_ = known.decided;
    resume = wasPaused && !paused_ && scannersPaused_ > 0;
    pausing_.store(paused_, std::memory_order_relaxed);
    CheckRing();
    wake = freed && scannersWait_ > 0 && Slots() - (planned_ - taken_) >= RunNow();
  }
  if (wake) roomy_.NotifyAll();
  if (resume) resumed_.NotifyAll();  // those still paused by a decided answer wait on
  return known;
}

void AheadScan::WaitFor(std::chrono::milliseconds timeout) {
  {
    const MutexLock lock(mutex_);
    loopWaits_ = true;
    // One wait: a notice, the time out or a spurious wake-up all send the loop back to its polls.
    if (!stopping_ && pending_ < planned_ && state_[Index(pending_ % Slots())] != kDone) {
      (void)scanned_.WaitFor(mutex_, timeout);
    }
    loopWaits_ = false;
  }
  if (plan_.waited != nullptr) plan_.waited(timeout);
}

}  // namespace vorn
