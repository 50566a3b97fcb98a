// A preloaded shim that holds the program's reads of one file at offsets a test chooses, so that
// a test on a real terminal sees the search at a point it controls, whatever the machine's speed.
//
//   VORN_GATE_FILE  the file whose reads are held (any descriptor open on it, any thread)
//   VORN_GATE_AT    byte offsets, comma-separated: gate i holds every pread whose stretch covers
//                   the i-th offset, until the test releases it
//   VORN_GATE_DIR   a directory the test made, with the FIFO "reached" (the test reads it: one
//                   line "i offset main|other" per held read) and the FIFOs "release.i" (the test
//                   holds each open; closing it releases gate i, for good)
//   VORN_GATE_ALONE when set, a second descriptor of the file (fcntl F_DUPFD) is refused with
//                   EMFILE, as at the descriptor limit: the search then scans no stretch ahead on
//                   threads of its own and walks the file on its main thread, which the gates hold
//   VORN_GATE_STEP_MS when set, the console's clock (CLOCK_MONOTONIC_COARSE, as clock_gettime
//                   tells it) moves ahead that many milliseconds each time a gate lets a read go:
//                   to the program each gate held it that long, so that what it does after a
//                   while (the progress after a quiet second, its redraw, output held back) comes
//                   within a few gates, and the test never waits on the clock for it. The other
//                   clocks (the threads' waits) keep the real time.
//
// Without these variables, or for any other file, every call goes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/gate/console_clock.h"

namespace {

constexpr int kMaxGates = 256;

struct Gates {
  bool active = false;
  bool alone = false;
  dev_t device = 0;
  ino_t inode = 0;
  int count = 0;
  long long at[kMaxGates] = {};
  std::atomic<bool> released[kMaxGates] = {};
  char dir[4096] = {};
  long long stepNanos = 0;
};

Gates gates;
pthread_once_t once = PTHREAD_ONCE_INIT;

using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

PreadFn RealPread(const char* name) {
  return reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, name));
}

void Load() {
  const char* file = std::getenv("VORN_GATE_FILE");
  const char* at = std::getenv("VORN_GATE_AT");
  const char* dir = std::getenv("VORN_GATE_DIR");
  if (file == nullptr || at == nullptr || dir == nullptr) return;
  struct stat info {};
  if (stat(file, &info) != 0) return;
  gates.device = info.st_dev;
  gates.inode = info.st_ino;
  for (const char* p = at; *p != '\0' && gates.count < kMaxGates;) {
    char* end = nullptr;
    const long long offset = std::strtoll(p, &end, 10);
    if (end == p) break;
    gates.at[gates.count++] = offset;
    p = *end == ',' ? end + 1 : end;
  }
  std::snprintf(gates.dir, sizeof gates.dir, "%s", dir);
  gates.active = gates.count > 0;
  gates.alone = gates.active && std::getenv("VORN_GATE_ALONE") != nullptr;
  if (const char* step = std::getenv("VORN_GATE_STEP_MS"); gates.active && step != nullptr) {
    gates.stepNanos = std::atoll(step) * 1000000LL;
  }
}

bool IsGatedFile(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && info.st_dev == gates.device && info.st_ino == gates.inode;
}

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t done = write(fd, text, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text += done;
    length -= static_cast<size_t>(done);
  }
}

// Tells the test that gate i holds a read, then waits until the test closes its end of the
// gate's FIFO. Signals may land meanwhile: their handlers run, the wait goes on.
void Hold(int i) {
  char path[4200];
  std::snprintf(path, sizeof path, "%s/reached", gates.dir);
  const int reached = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (reached >= 0) {
    const bool main = syscall(SYS_gettid) == getpid();
    char line[96];
    const int length =
        std::snprintf(line, sizeof line, "%d %lld %s\n", i, gates.at[i], main ? "main" : "other");
    WriteAll(reached, line, static_cast<size_t>(length));
    close(reached);
  }
  std::snprintf(path, sizeof path, "%s/release.%d", gates.dir, i);
  // Opened without waiting for a writer: once the test has closed its end, nothing would come.
  // Then read in blocking mode, which ends when the test closes its end (at once when it has).
  const int release = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (release >= 0) {
    fcntl(release, F_SETFL, fcntl(release, F_GETFL) & ~O_NONBLOCK);
    char byte;
    for (;;) {
      ssize_t got = read(release, &byte, 1);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    close(release);
  }
  console_clock::MoveOn(gates.stepNanos);
  gates.released[i] = true;
}

void HoldAtGates(int fd, size_t count, off_t offset) {
  pthread_once(&once, Load);
  if (!gates.active || count == 0) return;
  const int saved = errno;
  bool checked = false;
  for (int i = 0; i < gates.count; ++i) {
    if (gates.released[i] || gates.at[i] < offset ||
        gates.at[i] >= offset + static_cast<off_t>(count)) {
      continue;
    }
    if (!checked) {
      if (!IsGatedFile(fd)) break;
      checked = true;
    }
    Hold(i);
  }
  errno = saved;
}

using FcntlFn = int (*)(int, int, ...);

// Every command's argument is an int, a long or a pointer, passed alike: one word forwards it.
int Fcntl(FcntlFn real, int fd, int command, void* argument) {
  if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) {
    pthread_once(&once, Load);
    if (gates.alone && IsGatedFile(fd)) {
      errno = EMFILE;
      return -1;
    }
  }
  return real(fd, command, argument);
}

using PreadvFn = ssize_t (*)(int, const struct iovec*, int, off_t, int);

ssize_t HeldPreadv(PreadvFn real, int fd, const struct iovec* parts, int count, off_t offset,
                   int flags) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += parts[i].iov_len;
  HoldAtGates(fd, total, offset);
  return real(fd, parts, count, offset, flags);
}

}  // namespace

extern "C" {

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  static FcntlFn real = reinterpret_cast<FcntlFn>(dlsym(RTLD_NEXT, "fcntl"));
  return Fcntl(real, fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  static FcntlFn real = reinterpret_cast<FcntlFn>(dlsym(RTLD_NEXT, "fcntl64"));
  return Fcntl(real, fd, command, argument);
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
  static PreadFn real = RealPread("pread");
  HoldAtGates(fd, count, offset);
  return real(fd, into, count, offset);
}

ssize_t pread64(int fd, void* into, size_t count, off_t offset) {
  static PreadFn real = RealPread("pread64");
  HoldAtGates(fd, count, offset);
  return real(fd, into, count, offset);
}

// The reads that take only what stands in memory are held alike.
ssize_t preadv2(int fd, const struct iovec* parts, int count, off_t offset, int flags) {
  static PreadvFn real = reinterpret_cast<PreadvFn>(dlsym(RTLD_NEXT, "preadv2"));
  return HeldPreadv(real, fd, parts, count, offset, flags);
}

ssize_t preadv64v2(int fd, const struct iovec* parts, int count, off_t offset, int flags) {
  static PreadvFn real = reinterpret_cast<PreadvFn>(dlsym(RTLD_NEXT, "preadv64v2"));
  return HeldPreadv(real, fd, parts, count, offset, flags);
}

}  // extern "C"
