// Shared by the fuzz targets: a check that stops the run with a readable reason (libFuzzer and
// the replay program both treat the abort as a crash and keep the input), and limits that keep a
// single input from filling the disk.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

namespace vorn::fuzz {

// A copy of many gigabytes asked for by a random request must end as a full disk (a short
// write), not fill the machine's.
inline void LimitFileSizes() {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  rlim_t cap = 32u << 20;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > cap) {
    limit.rlim_cur = cap;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
}

}  // namespace vorn::fuzz
