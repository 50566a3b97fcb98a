// A search of a device on which every read takes 20 ms, timed by the test's own clock: the main
// thread keeps looking at the keys and telling the progress, so that the progress shows about a
// second after the echo and Esc ends the run at once, forwards and backwards, on threads and on
// one. The clock moves by 20 ms with every read the main thread makes and by the longest wait the
// loop allows itself for the threads; a thread's read ends once the clock has moved 20 ms past its
// start. Nothing here looks at the real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "front/vorn.h"
#include "platform/files.h"
#include "search/search.h"
#include "support/forwarding_files.h"
#include "support/temp_drive.h"

namespace vorn::test {
namespace {

constexpr std::int64_t kReadMs = 20;
constexpr std::int64_t kEscAtMs = 2500;

// The test's time, in milliseconds, shared by the main thread and the threads that scan ahead.
class FakeTime {
 public:
  std::int64_t Now() {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  void Advance(std::int64_t ms) {
    {
      const std::lock_guard lock(mutex_);
      now_ += ms;
    }
    moved_.notify_all();
  }
  // A thread's read: over once the clock reaches when, or once the device is let go.
  void WaitUntil(std::int64_t when) {
    std::unique_lock lock(mutex_);
    moved_.wait(lock, [&] { return released_ || now_ >= when; });
  }
  // The run is ending: the reads under way end, as they would after their 20 ms.
  void Release() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    moved_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable moved_;
  std::int64_t now_ = 0;
  bool released_ = false;
};

FakeTime* gTime = nullptr;  // the clock of the running case, for the loop's wait hook
std::thread::id gMainThread;

void LoopWaited(std::chrono::milliseconds ms) {
  gTime->Advance(ms.count());
}

// The slow device's reads for the threads: nothing stands in memory, and each read takes 20 ms.
class SlowShared final : public SharedReads {
 public:
  SlowShared(std::unique_ptr<SharedReads> inner, FakeTime& time)
      : inner_(std::move(inner)), time_(time) {}
  int ReadAt(std::int64_t offset, void* buffer, std::int64_t count, std::int64_t& moved) override {
    if (std::this_thread::get_id() == main_) {
      time_.Advance(kReadMs);  // the main thread's time is the clock
      return inner_->ReadAt(offset, buffer, count, moved);
    }
    const std::int64_t start = time_.Now();
    const int status = inner_->ReadAt(offset, buffer, count, moved);
    time_.WaitUntil(start + kReadMs);
    return status;
  }
  int ReadCachedAt(std::int64_t offset, void* buffer, std::int64_t count,
                   std::int64_t& moved) override {
    (void)offset;
    (void)buffer;
    (void)count;
    moved = 0;
    return EAGAIN;
  }
  int InMemory(std::int64_t offset, std::int64_t count, bool& whole) override {
    (void)offset;
    (void)count;
    whole = false;
    return 0;
  }
  int NextData(std::int64_t from, std::int64_t& at) override { return inner_->NextData(from, at); }
  int NextHole(std::int64_t from, std::int64_t& at) override { return inner_->NextHole(from, at); }
  int OpenAnother(std::unique_ptr<SharedReads>& reads) override {
    std::unique_ptr<SharedReads> inner;
    if (int status = inner_->OpenAnother(inner); status != 0) return status;
    reads = std::make_unique<SlowShared>(std::move(inner), time_);
    return 0;
  }

 private:
  std::unique_ptr<SharedReads> inner_;
  FakeTime& time_;
  const std::thread::id main_ = gMainThread;
};

// Every read through a handle takes 20 ms of the main thread's time.
class SlowFiles final : public ForwardingFiles {
 public:
  SlowFiles(FileLayer& inner, FakeTime& time) : ForwardingFiles(inner), time_(time) {}
  int Read(FileHandle h, void* buffer, std::int64_t count, std::int64_t& moved) override {
    time_.Advance(kReadMs);
    return inner_.Read(h, buffer, count, moved);
  }
  int ReadByte(FileHandle h, std::uint8_t& byte) override {
    time_.Advance(kReadMs);
    return inner_.ReadByte(h, byte);
  }
  int ShareReads(FileHandle h, std::unique_ptr<SharedReads>& reads) override {
    std::unique_ptr<SharedReads> inner;
    if (int status = inner_.ShareReads(h, inner); status != 0) return status;
    reads = std::make_unique<SlowShared>(std::move(inner), time_);
    ++shared_;
    return 0;
  }
  int Shared() const { return shared_; }

 private:
  FakeTime& time_;
  int shared_ = 0;
};

// What the console was asked, and when by the test's clock.
struct Seen {
  std::int64_t lastChange = -1;  // the screen, before the search's progress was first asked for
  std::vector<std::int64_t> progress;  // each time the renderer was asked to show it
  std::vector<std::int64_t> polls;     // each look at the keys
  std::int64_t escSeen = -1;           // the first look that found Esc waiting
};

class TimedRenderer final : public Renderer {
 public:
  TimedRenderer(FakeTime& time, Seen& seen) : time_(time), seen_(seen) {}
  void Put(const ScreenModel&, int, int, std::string_view) override { Changed(); }
  void RowEnding(const ScreenModel&, bool) override { Changed(); }
  void CursorMoved(const ScreenModel&, int) override { Changed(); }
  void ClearedToEnd(const ScreenModel&) override { Changed(); }
  void Tick(const ScreenModel&) override {}
  void Flush(const ScreenModel&) override {}
  void Echoed(const ScreenModel&) override {}
  void SearchProgress(const ScreenModel&, std::int64_t, std::int64_t) override {
    seen_.progress.push_back(time_.Now());
  }

 private:
  void Changed() {
    if (seen_.progress.empty()) seen_.lastChange = time_.Now();
  }
  FakeTime& time_;
  Seen& seen_;
};

// Esc becomes waiting at kEscAtMs; reading it lets the device go, so that the threads' reads under
// way end and the run can stop them.
class TimedKeys final : public KeySource {
 public:
  TimedKeys(FakeTime& time, Seen& seen) : time_(time), seen_(seen) {}
  bool KeyWaiting() override {
    const std::int64_t now = time_.Now();
    seen_.polls.push_back(now);
    if (now < kEscAtMs || read_) return false;
    if (seen_.escSeen < 0) seen_.escSeen = now;
    return true;
  }
  std::uint8_t ReadKey() override {
    read_ = true;
    time_.Release();
    return 27;
  }
  ShortText ReadLine(void (*)(void*, std::uint8_t), void*) override { return {}; }

 private:
  FakeTime& time_;
  Seen& seen_;
  bool read_ = false;
};

TEST(SlowMedia, ProgressAndEscKeepTheirPaceWhenEveryReadTakes20Ms) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", std::string(std::size_t{24} << 20, 'k'));  // searched in vain
  for (const int threads : {-1, 3}) {
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(std::string(threads < 0 ? "one thread" : "threads") +
                   (reverse ? ", /R" : ", forwards"));
      FakeTime time;
      gTime = &time;
      gMainThread = std::this_thread::get_id();
      AheadTuning tuning;
      tuning.threads = threads;
      tuning.smallestRange = 0;
      tuning.waited = LoopWaited;
      Seen seen;
      SlowFiles files(drive.Files(), time);
      int code = -1;
      {
        Console console(std::make_unique<TimedRenderer>(time, seen),
                        std::make_unique<TimedKeys>(time, seen));
        std::vector<std::string> parameters = {"DATA.BIN", "+OUT.BIN", "-\"XYZ\""};
        if (reverse) parameters.push_back("/R");
        code = RunVorn(parameters, console, files, nullptr, tuning);
      }
      gTime = nullptr;

      EXPECT_EQ(code, 1);  // ended by Esc
      EXPECT_EQ(files.Shared(), threads < 0 ? 0 : 1) << "the search did not run as asked";
      // Shown by a terminal once the screen has stood still for a second: asked for by then.
      const auto shown =
          std::find_if(seen.progress.begin(), seen.progress.end(),
                       [&](std::int64_t at) { return at >= seen.lastChange + 1000; });
      ASSERT_NE(shown, seen.progress.end()) << "the progress was never asked for after a second";
      EXPECT_LE(*shown, seen.lastChange + 1500);
      ASSERT_GE(seen.escSeen, 0) << "Esc was never looked for";
      EXPECT_LE(seen.escSeen, kEscAtMs + 100);
      // Never more than about 50 ms between two looks at the keys while the search ran.
      std::int64_t longest = 0;
      for (std::size_t i = 1; i < seen.polls.size(); ++i) {
        if (seen.polls[i - 1] >= seen.lastChange) {
          longest = std::max(longest, seen.polls[i] - seen.polls[i - 1]);
        }
      }
      EXPECT_LE(longest, 50);
      EXPECT_GE(seen.polls.size(), 20U);
      EXPECT_FALSE(drive.Exists("OUT.BIN"));
    }
  }
}

}  // namespace
}  // namespace vorn::test
