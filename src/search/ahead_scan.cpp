// The threads that scan ahead of the hit loop, and what they tell it.
#include "search/ahead_scan.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>
#include <system_error>

#include "platform/files.h"
#include "platform/machine.h"

namespace vorn {

namespace {

// Stretches in flight per thread: one being scanned, one waiting for the loop. The ring is capped
// so that the scan's memory stays the same whatever the core count: with 256 KiB stretches it
// holds about 7 MiB at most.
constexpr std::int64_t kSlotsPerThread = 2;
constexpr std::int64_t kLargestRing = 24;
// Backwards the next hole is probed over a stretch that doubles while it finds only holes.
constexpr std::int64_t kLargestSpan = std::int64_t{1} << 40;

std::size_t Index(std::int64_t i) {  // never negative here
  return static_cast<std::size_t>(i);
}

}  // namespace

struct AheadScan::Stretch {
  std::int64_t lo = 0;  // the start positions [lo, hi)
  std::int64_t hi = 0;
  bool done = false;
  bool hole = false;                // lies wholly in a hole: nothing matches, nothing was read
  bool failed = false;              // its read failed or came back short
  bool matched = false;             // some bit is set: only then is the bitmap looked through
  std::vector<std::uint64_t> bits;  // bit i: the start lo + i matches
  std::unique_ptr<std::uint8_t[]> bytes;

  // The first start at or after from that matches, or hi.
  std::int64_t FirstMatch(std::int64_t from) const {
    std::int64_t i = from - lo;
    for (std::size_t w = Index(i >> 6); w < bits.size(); ++w) {
      std::uint64_t word = bits[w];
      if (w == Index(i >> 6)) word &= ~std::uint64_t{0} << (i & 63);
      if (word != 0) return lo + static_cast<std::int64_t>(w) * 64 + std::countr_zero(word);
    }
    return hi;
  }
  // The last start before from that matches, or lo - 1.
  std::int64_t LastMatch(std::int64_t from) const {
    const std::int64_t i = from - lo;  // bits below i count
    for (std::int64_t w = (i - 1) >> 6; w >= 0; --w) {
      std::uint64_t word = bits[Index(w)];
      if (w == (i - 1) >> 6 && (i & 63) != 0) word &= (std::uint64_t{1} << (i & 63)) - 1;
      if (word != 0) return lo + w * 64 + 63 - std::countl_zero(word);
    }
    return lo - 1;
  }
};

AheadScan::AheadScan(SharedReads& reads, const Matcher& matcher, const AheadPlan& plan)
    : reads_(reads), prototype_(matcher), plan_(plan) {
  const std::int64_t threads = std::max(1, plan.threads);
  const std::int64_t slots = std::clamp(threads * kSlotsPerThread, std::int64_t{2}, kLargestRing);
  for (std::int64_t i = 0; i < slots; ++i) ring_.push_back(std::make_unique<Stretch>());
  next_ = plan.reverse ? plan.end : plan.first;
  span_ = plan.stretch;
  if (plan.passHoles) MapData();
  const std::int64_t workers = std::min(threads, slots);
  const SignalsHeld held;  // the threads inherit it: every signal goes to the main thread
  for (std::int64_t i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) throw;  // the caller scans on its own
      break;                        // fewer threads scan the same stretches
    }
  }
}

AheadScan::~AheadScan() {
  Stop();
}

void AheadScan::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workable_.notify_all();
  scanned_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

bool AheadScan::AllPlanned() const {
  return plan_.reverse ? next_ <= plan_.first : next_ >= plan_.end;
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

// Under the lock: where the next stretch lies, and whether the holes of the file tell its answer
// without a read.
bool AheadScan::Plan(Stretch& stretch) {
  if (!plan_.passHoles) {
    if (plan_.reverse) {
      stretch.hi = next_;
      stretch.lo = std::max(plan_.first, next_ - plan_.stretch);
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
    bool hole = false;
    if (extent == extents_.end() || extent->start > lo) {
      const std::int64_t data =
          extent == extents_.end() ? std::numeric_limits<std::int64_t>::max() : extent->start;
      hole = data - tail > lo;
      stretch.hi =
          hole ? std::min(plan_.end, data - tail) : std::min(plan_.end, lo + plan_.stretch);
    } else {
      // Ends where the data does, so that the next stretch passes the hole after it.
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
    stretch.lo = std::max({plan_.first, hi - plan_.stretch, std::prev(above)->start - tail});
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
  stretch.lo = std::max(plan_.first, next_ - plan_.stretch);
  next_ = stretch.lo;
  return false;
}

void AheadScan::Scan(Stretch& stretch, Matcher& matcher, MatchSet& scratch) {
  const std::int64_t starts = stretch.hi - stretch.lo;
  const std::int64_t need = starts + plan_.len - 1;
  if (stretch.bytes == nullptr) {
    stretch.bytes =
        std::make_unique_for_overwrite<std::uint8_t[]>(Index(plan_.stretch + plan_.len - 1));
  }
  stretch.bits.assign(Index((starts + 63) / 64), 0);
  stretch.matched = false;
  std::int64_t moved = 0;
  if (reads_.ReadAt(stretch.lo, stretch.bytes.get(), need, moved) != 0 || moved != need) {
    stretch.failed = true;
    return;
  }
  // Windows as the loop reads them, each with the candidates that start in it.
  const std::int64_t step = kWindowSize - plan_.len + 1;
  for (std::int64_t off = 0; off < starts; off += step) {
    const int fill = static_cast<int>(std::min<std::int64_t>(kWindowSize, need - off));
    if (FindMatches(matcher, stretch.bytes.get() + off, fill, scratch) == 0) continue;
    stretch.matched = true;
    for (std::size_t w = 0; w < scratch.bits.size(); ++w) {
      for (std::uint64_t word = scratch.bits[w]; word != 0; word &= word - 1) {
        const std::int64_t i = off + static_cast<std::int64_t>(w) * 64 + std::countr_zero(word);
        stretch.bits[Index(i >> 6)] |= std::uint64_t{1} << (i & 63);
      }
    }
  }
}

void AheadScan::Work() {
  Matcher matcher = prototype_;
  MatchSet scratch;
  const auto slots = static_cast<std::int64_t>(ring_.size());
  std::unique_lock lock(mutex_);
  for (;;) {
    workable_.wait(lock, [&] { return stopping_ || AllPlanned() || planned_ - taken_ < slots; });
    if (stopping_ || AllPlanned()) return;
    Stretch& stretch = *ring_[Index(planned_ % slots)];
    ++planned_;
    stretch.done = false;
    stretch.failed = false;
    stretch.hole = Plan(stretch);
    if (!stretch.hole) {
      lock.unlock();
      Scan(stretch, matcher, scratch);
      lock.lock();
    }
    stretch.done = true;
    ++scannedCount_;
    scanned_.notify_one();  // only the loop waits for it
  }
}

AheadKnown AheadScan::Known(std::int64_t from) {
  const auto slots = static_cast<std::int64_t>(ring_.size());
  std::unique_lock lock(mutex_);
  auto behind = [&](const Stretch& s, std::int64_t at) {
    return plan_.reverse ? at <= s.lo : at >= s.hi;
  };
  int freed = 0;
  while (taken_ < planned_ && ring_[Index(taken_ % slots)]->done &&
         behind(*ring_[Index(taken_ % slots)], from)) {
    ++taken_;
    ++freed;
  }
  seenScanned_ = scannedCount_;  // a stretch scanned after this wakes WaitFor
  AheadKnown known{from, false};
  bool allScanned = true;
  for (std::int64_t seq = taken_; seq < planned_; ++seq) {
    const Stretch& s = *ring_[Index(seq % slots)];
    if (!s.done) {
      allScanned = false;
      break;
    }
    if (s.failed) {
      known.decided = true;
      break;
    }
    if (!s.hole && s.matched) {
      const std::int64_t match =
          plan_.reverse ? s.LastMatch(known.clearTo) + 1 : s.FirstMatch(known.clearTo);
      if (match != (plan_.reverse ? s.lo : s.hi)) {
        known.clearTo = match;
        known.decided = true;
        break;
      }
    }
    known.clearTo = plan_.reverse ? s.lo : s.hi;
  }
  // Every stretch in flight scanned and the ring full: small stretches (between the holes of a
  // fragmented file) may hold less than the loop's next window, which it then reads itself, so
  // that it moves on and frees them.
  if (!known.decided && allScanned && planned_ - taken_ >= slots) known.decided = true;
  lock.unlock();
  if (freed > 1) {
    workable_.notify_all();
  } else if (freed == 1) {
    workable_.notify_one();
  }
  return known;
}

void AheadScan::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  scanned_.wait_for(lock, timeout, [&] { return stopping_ || scannedCount_ != seenScanned_; });
}

AheadTuning& AheadScanTuning() {
  static AheadTuning tuning;
  return tuning;
}

namespace {

// Holes read as zeros: a string with a byte that is not 0 (with /J not the jolly byte either)
// matches no candidate that lies wholly in one.
bool CannotMatchZeros(const Matcher& matcher) {
  for (int k = 0; k < matcher.fixedCount; ++k) {
    if (matcher.pattern[matcher.fixedPos[Index(k)]] != 0) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<AheadScan> StartAheadScan(FileLayer& files, FileHandle file,
                                          const SearchRange& range, const Matcher& matcher,
                                          std::unique_ptr<SharedReads>& reads) {
  const AheadTuning& tuning = AheadScanTuning();
  if (tuning.threads < 0 || range.end - range.start < tuning.smallestRange) {
    return nullptr;
  }
  AheadPlan plan;
  plan.passHoles = CannotMatchZeros(matcher);
  plan.threads = tuning.threads > 0 ? tuning.threads : UsableCores();
  if (plan.threads < 2 && !plan.passHoles) return nullptr;
  if (files.ShareReads(file, reads) != 0) return nullptr;
  plan.len = range.len;
  plan.first = range.start;
  plan.end = std::max(plan.first, range.end - plan.len + 1);
  plan.reverse = range.reverse;
  plan.stretch = tuning.stretch;
  plan.largestMap = tuning.largestMap;
  try {
    return std::make_unique<AheadScan>(*reads, matcher, plan);
  } catch (const std::system_error&) {  // no thread to be had: one walks
    reads.reset();
    return nullptr;
  }
}

}  // namespace vorn
