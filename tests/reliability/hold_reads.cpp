// Preloaded into the program by the pseudo-terminal checks, so that a run is where a check needs
// it whatever the machine's speed. Every read of a file waits until the file named by
// VORN_HOLD_UNTIL exists, when that is set (the check lets the run go on when it is ready), and
// then, to the program's console, a little more (VORN_HOLD_READ_DELAY_US: its clock moves on that
// much with every read, so that even a small file takes seconds to search as the console sees it
// and the progress shows, while no read waits). With VORN_HOLD_NOTE set, once the progress has been
// written to standard output the next read waits for ever; that file is created as the cue when a
// read is first held, by either rule. With VORN_HOLD_ALONE set, a second descriptor of a file
// (fcntl F_DUPFD) is refused with EMFILE, as at the descriptor limit: the search then scans
// nothing ahead on threads of its own, and the reads held are those of its main thread, which
// looks at the keys and shows the progress. Test code only: never linked into the program.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "support/gate/console_clock.h"

namespace {

constexpr char kCue[] = "Ricerca in corso ... ";
std::atomic<bool> gProgressShown{false};

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Sleep(long micros) {
  timespec wait{micros / 1000000, (micros % 1000000) * 1000};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

// Creates the file named by VORN_HOLD_NOTE, once: the cue that a read is held.
void Note() {
  static const char* note = getenv("VORN_HOLD_NOTE");
  static std::atomic<bool> noted{false};
  if (note == nullptr || noted.exchange(true)) return;
  int fd = open(note, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) close(fd);
}

void Pace() {
  static const char* until = getenv("VORN_HOLD_UNTIL");
  if (until != nullptr && access(until, F_OK) != 0) {
    Note();
    while (access(until, F_OK) != 0) Sleep(5000);
  }
  static const long delayMicros = [] {
    const char* text = getenv("VORN_HOLD_READ_DELAY_US");
    return text != nullptr ? atol(text) : 0L;
  }();
  console_clock::MoveOn(delayMicros * 1000LL);
  if (getenv("VORN_HOLD_NOTE") == nullptr || !gProgressShown.load()) return;
  Note();
  for (;;) pause();  // a signal's handler runs here; one that ends the run ends it
}

using FcntlFn = int (*)(int, int, ...);

// Every command's argument is an int, a long or a pointer, passed alike: one word forwards it.
int Fcntl(FcntlFn next, int fd, int command, void* argument) {
  static const bool alone = getenv("VORN_HOLD_ALONE") != nullptr;
  if (alone && (command == F_DUPFD || command == F_DUPFD_CLOEXEC)) {
    errno = EMFILE;
    return -1;
  }
  return next(fd, command, argument);
}

}  // namespace

extern "C" {

int fcntl(int fd, int command, ...) {
  static auto next = Next<FcntlFn>("fcntl");
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Fcntl(next, fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  static auto next = Next<FcntlFn>("fcntl64");
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Fcntl(next, fd, command, argument);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd == STDOUT_FILENO && memmem(bytes, count, kCue, sizeof kCue - 1) != nullptr) {
    gProgressShown.store(true);
  }
  return next(fd, bytes, count);
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
  static auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  Pace();
  return next(fd, into, count, offset);
}

ssize_t pread64(int fd, void* into, size_t count, off_t offset) {
  static auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  Pace();
  return next(fd, into, count, offset);
}

ssize_t preadv2(int fd, const struct iovec* parts, int count, off_t offset, int flags) {
  static auto next = Next<ssize_t (*)(int, const struct iovec*, int, off_t, int)>("preadv2");
  Pace();
  return next(fd, parts, count, offset, flags);
}

ssize_t preadv64v2(int fd, const struct iovec* parts, int count, off_t offset, int flags) {
  static auto next = Next<ssize_t (*)(int, const struct iovec*, int, off_t, int)>("preadv64v2");
  Pace();
  return next(fd, parts, count, offset, flags);
}

}  // extern "C"
