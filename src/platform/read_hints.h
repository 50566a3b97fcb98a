// Read-ahead for walks the kernel does not read ahead for: threads of the file layer's own read
// the stretches asked for forwards, through descriptors of their own, so that the kernel's forward
// read-ahead fetches them at the device's full speed and the walk then finds them in the page
// cache. Two stretches are fetched at once: one stream of read-ahead leaves the device idle
// between its requests, and a walk backwards met the stretch just below it still being fetched
// (a cold 128 MiB read backwards in MiB took 71 ms with one thread, 51 ms with two, 18 ms cached).
// Only the page cache changes: what the walk reads, and every failure it meets, is its own.
// Internal to the platform.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn::files_detail {

class ReadHints {
 public:
  ReadHints() = default;
  ~ReadHints() { Stop(); }
  ReadHints(const ReadHints&) = delete;
  ReadHints& operator=(const ReadHints&) = delete;

  // Has [from, from + count) of fd brought into the page cache, unless it is there already.
  void Ask(int fd, std::int64_t from, std::int64_t count);
  // Takes back what was asked for fd and cuts short the stretches under way on it: fd may be
  // closed once this returns.
  void Forget(int fd);
  // Gives up everything asked and ends the threads.
  void Stop();

 private:
  static constexpr int kWorkers = 2;
  struct Request {
    int fd;
    std::int64_t from;
    std::int64_t count;
  };
  // What one thread is reading.
  struct Busy {
    int fd = -1;          // the fd of the stretch being read
    bool cancel = false;  // that stretch is no longer wanted
  };
  void Work(int worker);
  void Fetch(const Request& request, int worker);
  void FetchStretch(const Request& request, int worker);
  bool BusyWith(int fd) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request> requests_;
  std::array<Busy, kWorkers> busy_{};
  bool stopping_ = false;
  bool started_ = false;  // the threads were asked for: the ones the system gave stand in threads_
  std::vector<std::thread> threads_;
};

// Whether every page of [from, from + count) of fd stands in the page cache, as the kernel tells
// it without reading anything in (cachestat, Linux 6.5; the C library has no wrapper yet).
// EOPNOTSUPP where it cannot tell.
int InPageCache(int fd, std::int64_t from, std::int64_t count, bool& whole);

}  // namespace vorn::files_detail
