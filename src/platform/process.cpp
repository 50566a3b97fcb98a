#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

namespace vorn {

void EndProcess(int exitCode) {
  throw ProcessEnd{exitCode, std::string()};
}

void EndBySignal(int signal) {
  throw ProcessEnd{128 + signal, std::string(), signal};
}

void RaiseEndSignal(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // a signal whose default action does not end the process
}

int OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Every lower descriptor is open by now, so the lowest free number is this one.
    int opened = -1;
    do {
      opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return errno;
    if (opened != fd) return EBADF;
  }
  return 0;
}

ProcessEnd RuntimeErrorEnd(int errorNumber, ErrorPlace where) {
  const auto place = static_cast<std::uint32_t>(where);
  // A failure must never come out as exit code 0: a status of 0 (a write that moved nothing,
  // say) is reported as an input/output error.
  if (errorNumber <= 0) errorNumber = EIO;
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.", errorNumber,
                static_cast<unsigned>(place >> 16), static_cast<unsigned>(place & 0xFFFFu));
  return ProcessEnd{errorNumber, std::string(line)};
}

void RuntimeErrorStop(int errorNumber, ErrorPlace where) {
  throw RuntimeErrorEnd(errorNumber, where);
}

bool IsRunningShort(int status) {
  return status == EMFILE || status == ENFILE || status == ENOMEM;
}

void StopIfRunningShort(int status, ErrorPlace place) {
  if (IsRunningShort(status)) RuntimeErrorStop(status, place);
}

namespace {

thread_local ErrorPlace gAllocationPlace = ErrorPlace::kEntryMemory;
// Where the last allocation that failed was asked for, noted before the unwinding gives the
// places back.
thread_local ErrorPlace gFailedAt = ErrorPlace::kEntryMemory;

void NoteFailedAllocation() {
  gFailedAt = gAllocationPlace;
  throw std::bad_alloc();
}

[[maybe_unused]] const std::new_handler kPreviousNewHandler =
    std::set_new_handler(NoteFailedAllocation);

}  // namespace

AllocationPlace::AllocationPlace(ErrorPlace place) : previous_(gAllocationPlace) {
  gAllocationPlace = place;
}

AllocationPlace::~AllocationPlace() {
  gAllocationPlace = previous_;
}

ErrorPlace AllocationPlace::Current() {
  return gAllocationPlace;
}

ErrorPlace AllocationPlace::FailedAt() {
  return gFailedAt;
}

namespace {

bool SameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino &&
         first.st_rdev == second.st_rdev;
}

// Writes all of bytes to fd; 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

}  // namespace

namespace {

// Written from the main thread only; read by the writers, which run there too.
struct StandardStream {
  bool keptOff = false;
  bool held = false;
  std::string bytes;  // held
};
StandardStream gStreams[3];

StandardStream* Standard(int fd) {
  return fd >= 0 && fd <= STDERR_FILENO ? &gStreams[fd] : nullptr;
}

}  // namespace

void KeepStreamOff(int fd) {
  if (StandardStream* stream = Standard(fd)) {
    stream->keptOff = true;
    stream->bytes.clear();
  }
}

bool StreamKeptOff(int fd) {
  const StandardStream* stream = Standard(fd);
  return stream != nullptr && stream->keptOff;
}

void HoldStream(int fd) {
  if (StandardStream* stream = Standard(fd)) stream->held = true;
}

bool HoldWrite(int fd, std::string_view bytes) {
  StandardStream* stream = Standard(fd);
  if (stream == nullptr || !stream->held) return false;
  if (!stream->keptOff) stream->bytes.append(bytes);
  return true;
}

int ReleaseStreams() {
  int failure = 0;
  for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; ++fd) {
    StandardStream& stream = gStreams[fd];
    if (!stream.held) continue;
    stream.held = false;
    std::string bytes;
    bytes.swap(stream.bytes);
    if (int error = stream.keptOff ? 0 : WriteAll(fd, bytes); error != 0 && failure == 0) {
      failure = error;
    }
  }
  return failure;
}

bool StreamIsFile(int fd, std::uint64_t device, std::uint64_t inode) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  // A block device is named by its device number, as the file layer names it: another node of
  // the same device is the same device.
  if (S_ISBLK(info.st_mode)) return info.st_rdev == device && inode == 0;
  return info.st_dev == device && info.st_ino == inode;
}

bool StreamMayBeAFile(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return true;
  return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
}

void KeepHeldStreamsOff() {
  for (StandardStream& stream : gStreams) {
    if (!stream.held) continue;
    stream.held = false;
    stream.keptOff = true;
    stream.bytes.clear();
  }
}

void WriteErrorMessage(const std::string& line, bool consoleMidRow) {
  if (StreamKeptOff(STDERR_FILENO)) return;
  std::string out;
  if (consoleMidRow && SameFile(STDOUT_FILENO, STDERR_FILENO)) out += '\n';
  out += line;
  out += '\n';
  // Standard error refuses it: there is nowhere left to report to.
  if (!HoldWrite(STDERR_FILENO, out)) (void)WriteAll(STDERR_FILENO, out);
}

void SplitArgument(std::string_view argument, std::vector<std::string>& parameters) {
  std::string piece;
  for (char c : argument) {
    if (static_cast<unsigned char>(c) <= 0x20) {
      if (!piece.empty()) parameters.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) parameters.push_back(std::move(piece));
}

std::vector<std::string> SplitParameters(int argc, const char* const* argv) {
  std::vector<std::string> parameters;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr) SplitArgument(argv[i], parameters);
  }
  return parameters;
}

}  // namespace vorn
