// Read-ahead for walks the kernel does not read ahead for: a thread of the file layer's own reads
// the stretches asked for forwards, through a descriptor of its own, so that the kernel's forward
// read-ahead fetches them at the device's full speed and the walk then finds them in the page
// cache. Only the page cache changes: what the walk reads, and every failure it meets, is its own.
// Internal to the platform.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace vorn::files_detail {

class ReadHints {
 public:
  ReadHints() = default;
  ~ReadHints() { Stop(); }
  ReadHints(const ReadHints&) = delete;
  ReadHints& operator=(const ReadHints&) = delete;

  // Has [from, from + count) of fd brought into the page cache, unless it is there already.
  void Ask(int fd, std::int64_t from, std::int64_t count);
  // Takes back what was asked for fd and cuts short the stretch under way on it: fd may be
  // closed once this returns.
  void Forget(int fd);
  // Gives up everything asked and ends the thread.
  void Stop();

 private:
  struct Request {
    int fd;
    std::int64_t from;
    std::int64_t count;
  };
  void Work();
  void Fetch(const Request& request);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request> requests_;
  int busyFd_ = -1;      // the fd of the stretch being read
  bool cancel_ = false;  // that stretch is no longer wanted
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vorn::files_detail
