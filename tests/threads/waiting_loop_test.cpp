// Esc while the hit loop has to wait for the threads that scan ahead (their reads are slow: a
// stick, a network share): it is seen while the loop waits, and the search stops there, not once
// the threads have caught up and the loop reaches its next window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "search/matcher.h"
#include "search/search.h"
#include "support/forwarding_files.h"
#include "support/recording_sink.h"
#include "support/temp_drive.h"

namespace vorn::test {
namespace {

// A bound only, against a search that never answers: a held read goes on after it, and the test
// fails.
constexpr auto kBound = std::chrono::seconds(30);

// The reads of the scanning threads wait until the test lets them go on. The loop's own (made on
// the thread that runs the search) wait until a scanner's read is held, so that the loop cannot
// scan the whole range before any thread has begun. The bytes every read delivered are noted.
class HeldScanners {
 public:
  void AtRead() {
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() == loop_) {
      changed_.wait_for(lock, kBound, [&] { return held_ > 0 || open_; });
      return;
    }
    ++held_;
    changed_.notify_all();
    if (!changed_.wait_for(lock, kBound, [&] { return open_; })) timedOut_ = true;
    --held_;
  }
  void Delivered(std::int64_t offset, std::int64_t moved) {
    std::lock_guard lock(mutex_);
    read_.push_back({offset, offset + moved});
  }
  bool Held() {
    std::lock_guard lock(mutex_);
    return held_ > 0;
  }
  // Whether the reads so far delivered every byte of [lo, hi).
  bool AllRead(std::int64_t lo, std::int64_t hi) {
    std::lock_guard lock(mutex_);
    std::sort(read_.begin(), read_.end());
    for (const auto& [from, to] : read_) {
      if (from > lo) break;
      lo = std::max(lo, to);
    }
    return lo >= hi;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool TimedOut() {
    std::lock_guard lock(mutex_);
    return timedOut_;
  }

 private:
  const std::thread::id loop_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;                                             // scanners' reads held now
  std::vector<std::pair<std::int64_t, std::int64_t>> read_;  // the bytes delivered: [from, to)
  bool open_ = false;
  bool timedOut_ = false;
};

class HeldReads final : public SharedReads {
 public:
  HeldReads(std::unique_ptr<SharedReads> inner, HeldScanners& gate)
      : inner_(std::move(inner)), gate_(gate) {}
  int ReadAt(std::int64_t offset, void* buffer, std::int64_t count, std::int64_t& moved) override {
    gate_.AtRead();
    const int status = inner_->ReadAt(offset, buffer, count, moved);
    gate_.Delivered(offset, moved);
    return status;
  }
  int NextData(std::int64_t from, std::int64_t& at) override { return inner_->NextData(from, at); }
  int NextHole(std::int64_t from, std::int64_t& at) override { return inner_->NextHole(from, at); }

 private:
  std::unique_ptr<SharedReads> inner_;
  HeldScanners& gate_;
};

class HeldScannerFiles final : public ForwardingFiles {
 public:
  HeldScannerFiles(FileLayer& inner, HeldScanners& gate) : ForwardingFiles(inner), gate_(gate) {}
  int ShareReads(FileHandle handle, std::unique_ptr<SharedReads>& reads) override {
    std::unique_ptr<SharedReads> inner;
    if (int status = inner_.ShareReads(handle, inner); status != 0) return status;
    reads = std::make_unique<HeldReads>(std::move(inner), gate_);
    return 0;
  }

 private:
  HeldScanners& gate_;
};

// Esc is typed while the loop waits: while a scanner's read is held and no read has delivered the
// bytes of the next window the loop has to pass. That poll says stop, and lets the held reads go
// on so that the threads can end.
class EscWhileWaiting final : public SearchSink {
 public:
  EscWhileWaiting(HeldScanners& gate, const SearchRange& range) : gate_(gate), range_(range) {}
  bool PollKeys(int) override {
    ++events;
    if (stopAt >= 0 || !gate_.Held()) return true;
    // The windows told so far end done bytes into the range; the next one overlaps them by the
    // string's len - 1 bytes.
    const std::int64_t overlap = range_.len - 1;
    const std::int64_t next = range_.reverse ? range_.end - done_ + overlap - kWindowSize
                                             : range_.start + done_ - overlap;
    if (gate_.AllRead(std::max(next, range_.start), std::min(next + kWindowSize, range_.end))) {
      return true;
    }
    stopAt = events;
    gate_.Open();
    return false;
  }
  void Progress(std::int64_t done, std::int64_t) override {
    ++events;
    done_ = done;
  }
  bool Hit(const SearchHit&) override {
    ++events;
    return true;
  }

  long events = 0;
  long stopAt = -1;  // the event at which the sink said stop

 private:
  HeldScanners& gate_;
  SearchRange range_;
  std::int64_t done_ = 0;
};

TEST(WaitingLoop, EscWhileTheLoopWaitsForTheScannersStopsTheSearchThere) {
  std::mt19937 rng(31);
  std::string data(std::size_t{1} << 20, '\0');
  for (char& c : data) c = static_cast<char>('a' + rng() % 8);  // "KQ" matches nowhere
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "/R" : "forwards");
    TempDrive drive;
    drive.WriteFile("DATA.BIN", data);
    HeldScanners gate;
    HeldScannerFiles files(drive.Files(), gate);
    AheadTuning tuning;
    tuning.threads = 2;
    tuning.stretch = 64 * 1024;
    tuning.smallestRange = 0;
    SearchRange range;
    range.end = static_cast<std::int64_t>(data.size());
    range.len = 2;
    range.reverse = reverse;
    Matcher matcher = PrepareMatcher(ShortText("KQ"), false);
    std::unique_ptr<SearchReader> reader;
    ASSERT_EQ(OpenSearchReader(files, "DATA.BIN", range, matcher, tuning, reader), 0);
    EscWhileWaiting sink(gate, range);
    const SearchEnd end = RunSearch(matcher, *reader, sink);
    reader.reset();  // the threads end with it
    EXPECT_EQ(end, SearchEnd::kStopped);
    EXPECT_GE(sink.stopAt, 1) << "no poll came while the loop waited for a scanner";
    EXPECT_EQ(sink.events, sink.stopAt) << "the search went on after Esc";
    EXPECT_FALSE(gate.TimedOut()) << "Esc was seen only once the held reads had gone on";
  }
}

}  // namespace
}  // namespace vorn::test
