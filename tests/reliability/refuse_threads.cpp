// Preloaded into the program by threads_refused.py: pthread_create fails with EAGAIN, as under a
// task limit (`ulimit -u`, a container's pids limit), once the first VORN_THREADS_LEFT calls
// (none when unset) have started their threads. When the process exits, the file named by
// VORN_THREADS_NOTE receives how many starts were refused and the signals then blocked on the
// thread that exits (the main thread): "refused N blocked S1 S2 ...". Test code only: never
// linked into the program.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<long> gLeft{-1};  // -1: not read from the environment yet
std::atomic<long> gRefused{0};

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

long Left() {
  long left = gLeft.load();
  if (left >= 0) return left;
  const char* text = getenv("VORN_THREADS_LEFT");
  long expected = -1;
  gLeft.compare_exchange_strong(expected, text != nullptr ? atol(text) : 0);
  return gLeft.load();
}

__attribute__((destructor)) void WriteNote() {
  const char* note = getenv("VORN_THREADS_NOTE");
  if (note == nullptr) return;
  sigset_t blocked;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0) return;
  char text[512];
  int used = snprintf(text, sizeof text, "refused %ld blocked", gRefused.load());
  for (int s = 1; s < NSIG && used < static_cast<int>(sizeof text) - 8; ++s) {
    if (sigismember(&blocked, s) == 1) used += snprintf(text + used, sizeof text - used, " %d", s);
  }
  text[used++] = '\n';
  const int fd = open(note, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, text, static_cast<size_t>(used));
  close(fd);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  Left();
  long left = gLeft.load();
  while (left > 0 && !gLeft.compare_exchange_weak(left, left - 1)) {
  }
  if (left <= 0) {
    ++gRefused;
    return EAGAIN;
  }
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return next(thread, attr, start, arg);
}
