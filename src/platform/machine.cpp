#include "platform/machine.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <system_error>
#include <utility>

namespace vorn {

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  // A mask larger than cpu_set_t holds: the cores on line instead.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

int CurrentCore() {
  return sched_getcpu();
}

void MoveOffCore(int core) {
  if (core < 0 || sched_getcpu() != core) return;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (pthread_getaffinity_np(pthread_self(), sizeof mask, &mask) != 0) return;
  const auto at = static_cast<std::size_t>(core);  // not negative, as checked
  if (!CPU_ISSET(at, &mask) || CPU_COUNT(&mask) < 2) return;
  cpu_set_t others = mask;
  CPU_CLR(at, &others);
  // Only a hint to the scheduler: whatever fails leaves the thread where it is.
  if (pthread_setaffinity_np(pthread_self(), sizeof others, &others) == 0) {
    (void)pthread_setaffinity_np(pthread_self(), sizeof mask, &mask);
  }
}

namespace {

// While it lives, the calling thread takes no asynchronous signal, and a thread it starts inherits
// that mask; the mask comes back on every way out, a refused start included.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    // The signals a fault raises in the thread itself stay deliverable.
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigdelset(&all, fault);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// The C library gives a new thread's first allocation an arena of its own and, past a few arenas,
// sizes their limit by opening /sys/devices/system/cpu/online on that thread: a descriptor taken
// for a moment beside the main thread's, which under `ulimit -n` can be the one a hit's copy
// then finds missing. The limit set here, as the library would compute it, before any thread
// starts, spares that open.
void LimitArenasOnce() {
  static const bool limited = [] {
    constexpr int kArenasPerCore = 8;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): once, from the first start, before any thread runs
    (void)mallopt(M_ARENA_MAX, kArenasPerCore * UsableCores());
    return true;
  }();
  (void)limited;
}

}  // namespace

bool StartThread(std::thread& thread, std::function<void()> work) {
  LimitArenasOnce();
  const SignalsHeld held;
  try {
    thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

namespace {
constexpr std::size_t kLargePage = std::size_t{2} * 1024 * 1024;
}

void LargeRelease::operator()(std::uint8_t* bytes) const {
  std::free(bytes);
}

LargeBytes LargePageBuffer(std::size_t bytes) {
  const std::size_t size = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(kLargePage, size));
  // Only a hint: on small pages the reads are slower, not wrong.
  if (memory != nullptr) (void)madvise(memory, size, MADV_HUGEPAGE);
  return LargeBytes(memory);
}

}  // namespace vorn
