#include "platform/read_hints.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/machine.h"

namespace vorn::files_detail {

namespace {

constexpr std::int64_t kStep = std::int64_t{128} * 1024;

}  // namespace

void ReadHints::Ask(int fd, std::int64_t from, std::int64_t count) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (!started_) {
      started_ = true;
      threads_.reserve(kWorkers);  // a thread started is always kept, to be joined
      for (int worker = 0; worker < kWorkers; ++worker) {
        std::thread thread;
        if (!StartThread(thread, [this, worker] { Work(worker); })) break;
        threads_.push_back(std::move(thread));
      }
    }
    // Without a thread the walk does without its read-ahead: it reads the same bytes itself.
    if (threads_.empty()) return;
    requests_.push_back(Request{fd, from, count});
  }
  changed_.notify_all();
}

bool ReadHints::BusyWith(int fd) const {
  return std::any_of(busy_.begin(), busy_.end(), [fd](const Busy& busy) { return busy.fd == fd; });
}

int InPageCache(int fd, std::int64_t from, std::int64_t count, bool& whole) {
  whole = false;
  if (from < 0 || count < 0) return EINVAL;
  if (count == 0) {
    whole = true;
    return 0;
  }
  struct {
    std::uint64_t offset, length;
  } range{static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(count)};
  struct {
    std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
  } pages{};
  constexpr long kCachestat = 451;  // the same number on every architecture
  if (syscall(kCachestat, fd, &range, &pages, 0U) != 0) {
    return errno == ENOSYS ? EOPNOTSUPP : errno;
  }
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  whole = pages.cached >= (range.offset + range.length - 1) / page - range.offset / page + 1;
  return 0;
}

void ReadHints::Forget(int fd) {
  std::unique_lock lock(mutex_);
  std::erase_if(requests_, [fd](const Request& request) { return request.fd == fd; });
  for (Busy& busy : busy_) {
    if (busy.fd == fd) busy.cancel = true;
  }
  changed_.wait(lock, [&] { return !BusyWith(fd); });
}

void ReadHints::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Busy& busy : busy_) busy.cancel = true;
    requests_.clear();
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void ReadHints::Work(int worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !requests_.empty(); });
    if (stopping_) return;
    const Request request = requests_.front();
    requests_.pop_front();
    busy_[static_cast<std::size_t>(worker)] = Busy{request.fd, false};
    lock.unlock();
    Fetch(request, worker);
    lock.lock();
    busy_[static_cast<std::size_t>(worker)].fd = -1;
    changed_.notify_all();
  }
}

void ReadHints::Fetch(const Request& request, int worker) {
  try {
    FetchStretch(request, worker);
  } catch (const std::bad_alloc&) {
    // Only a hint: without the memory for it, the walk reads the stretch itself.
  }
}

void ReadHints::FetchStretch(const Request& request, int worker) {
  bool cached = false;
  if (InPageCache(request.fd, request.from, request.count, cached) == 0 && cached) return;
  // A descriptor of its own keeps the kernel's record of this forward walk apart from the walk
  // that asked; without one, the asking descriptor serves.
  const std::string self = "/proc/self/fd/" + std::to_string(request.fd);
  const int own = open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  const int fd = own >= 0 ? own : request.fd;
  auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(kStep);
  for (std::int64_t at = request.from; at < request.from + request.count; at += kStep) {
    {
      std::lock_guard lock(mutex_);
      if (busy_[static_cast<std::size_t>(worker)].cancel) break;
    }
    const std::int64_t step = std::min(kStep, request.from + request.count - at);
    // Only the page cache is wanted: a failure or the end of the file ends the stretch, and the
    // walk meets it itself.
    if (pread(fd, scratch.get(), static_cast<std::size_t>(step), at) != step) break;
  }
  if (own >= 0) close(own);
}

}  // namespace vorn::files_detail
