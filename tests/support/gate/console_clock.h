// The console's clock as a preloaded test library sets it: clock_gettime answers
// CLOCK_MONOTONIC_COARSE (the clock the console paces its output and progress by) that far
// ahead, so that a test moves the program's time on at a cue rather than waiting for it. The
// other clocks (the threads' timed waits) keep the real time. Included by one file of each
// library that preloads it. Test code only: never linked into the program.
#pragma once

#include <dlfcn.h>
#include <time.h>

#include <atomic>

namespace console_clock {

inline std::atomic<long long> aheadNanos{0};

// The console's clock moves on by nanos at once, as if the program had spent them.
inline void MoveOn(long long nanos) {
  aheadNanos += nanos;
}

}  // namespace console_clock

extern "C" int clock_gettime(clockid_t clock, struct timespec* now) {
  using ClockFn = int (*)(clockid_t, struct timespec*);
  static const ClockFn real = reinterpret_cast<ClockFn>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int status = real(clock, now);
  const long long ahead = console_clock::aheadNanos.load(std::memory_order_relaxed);
  if (status == 0 && clock == CLOCK_MONOTONIC_COARSE && ahead != 0) {
    constexpr long long kSecond = 1000000000LL;
    const long long nanos = now->tv_nsec + ahead % kSecond;
    now->tv_sec += static_cast<time_t>(ahead / kSecond + nanos / kSecond);
    now->tv_nsec = static_cast<long>(nanos % kSecond);
  }
  return status;
}
