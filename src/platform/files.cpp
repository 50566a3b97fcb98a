#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/files_listing.h"
#include "platform/files_names.h"
#include "platform/read_hints.h"

namespace vorn {

namespace {

using files_detail::EntryLook;
using files_detail::ResolvedName;

// What is still read in small pieces (the search's windows that hold a candidate, the pattern
// loader's single bytes, the copies' blocks of 4096 and 2048 bytes, the reverse copy's going
// backwards) is served from one buffer of this size per open file, with few system calls. The
// search's stretches of 128 KiB are read straight into its own memory (kDirectReadSize).
constexpr std::int64_t kBufferSize = std::int64_t{128} * 1024;
// A read that does not continue the last fill starts over with a fill of this size (or of the
// read, if larger), and each fill that continues in the same direction doubles it, up to the
// whole buffer: a copy of a few bytes from a file opened for it fetches no more than a page.
constexpr std::int64_t kFirstFillSize = 4096;
// Reads at least this large go straight into the caller's memory.
constexpr std::int64_t kDirectReadSize = kBufferSize / 2;
// The kernel reads ahead by itself only for a forward walk: a backward one would wait for the
// device at every fill. Such a walk keeps the kernel fetching the kHintAhead bytes before it, asked
// for kHintSize bytes at a time, the nearest first.
constexpr std::int64_t kHintAhead = std::int64_t{32} * 1024 * 1024;
constexpr std::int64_t kHintSize = std::int64_t{16} * 1024 * 1024;
// The stretches asked for first are smaller, each as long as the walk so far, from kFirstHintSize
// up to kHintSize: a stretch is fetched upwards, so the walk's first reads, at its top, wait for
// the whole of the first one. A cold reverse copy of 128 MiB waited 10 ms in its first reads with
// a first stretch of 16 MiB, 2.4 ms with one of 1 MiB.
constexpr std::int64_t kFirstHintSize = std::int64_t{1} * 1024 * 1024;

static_assert(sizeof(off_t) == 8, "positions and sizes past 2 GiB need a 64-bit off_t");

struct OpenFile {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t position = 0;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::int64_t bufferStart = 0;
  std::int64_t bufferLength = 0;  // bytes of the file held, starting at bufferStart
  std::int64_t fillSize = 0;      // bytes the last fill asked for
  std::int64_t hintedFrom = -1;   // start of the stretch a backward walk asked the kernel for
  std::int64_t hintedTop = -1;    // where that walk began
  bool toldSequential = false;    // the kernel knows of a forward walk through the file
  bool appending = false;         // writes go to the end (O_APPEND); position follows them
  // Appending, the position is learned from the descriptor only when something asks for it, so
  // that a run of writes spends no call on it.
  bool positionUnknown = false;
  // The size the open found, good for one Size inside the operation that opened the file, until
  // the layer changes anything.
  std::int64_t openedSize = 0;
  bool openedSizeFresh = false;
  std::int64_t directStart = -1;  // the stretch the last read straight into the caller's memory
  std::int64_t directEnd = -1;    // covered

  bool Holds(std::int64_t from, std::int64_t count) const {
    return from >= bufferStart && count <= bufferLength - (from - bufferStart);
  }
  // Where the last write ended, asked of the descriptor after writes at the end.
  int Settle() {
    if (!positionUnknown) return 0;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return errno;
    position = at;
    positionUnknown = false;
    return 0;
  }
};

// Only regular files are files: a directory, device, FIFO or socket is refused.
int NotAFileStatus(mode_t mode) {
  return S_ISDIR(mode) ? EISDIR : EPERM;
}

// What a read-only open may read: a regular file, or a block device (a disk, a loop image, a
// snapshot) that is searched as the file it holds. Character devices, FIFOs and sockets never.
bool IsReadable(mode_t mode, bool wantWrite) {
  return S_ISREG(mode) || (!wantWrite && S_ISBLK(mode));
}

// The size of an open file: a block device tells its own, since stat gives it none.
int SizeOfOpen(int fd, const struct stat& info, std::int64_t& size) {
  if (!S_ISBLK(info.st_mode)) {
    size = info.st_size;
    return 0;
  }
  std::uint64_t bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return errno;
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return EFBIG;
  size = static_cast<std::int64_t>(bytes);
  return 0;
}

// The size of a block device that the caller may not open: the kernel's count of its 512-byte
// sectors, so that a refused device is reported as refused rather than as missing.
int SizeOfDevice(dev_t device, std::int64_t& size) {
  std::ifstream sectors("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                        std::to_string(minor(device)) + "/size");
  std::int64_t count = -1;
  if (!(sectors >> count) || count < 0 || count > std::numeric_limits<std::int64_t>::max() / 512) {
    return ENODEV;
  }
  size = count * 512;
  return 0;
}

bool IsReadOnly(mode_t mode) {
  return (mode & S_IWUSR) == 0;
}

bool IsShortWriteError(int error) {
  return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

// Reads until count bytes, the end of the file or a failure; returns the bytes or -errno.
std::int64_t ReadFully(int fd, std::uint8_t* into, std::int64_t count, std::int64_t offset) {
  std::int64_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, into + done, static_cast<std::size_t>(count - done), offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -errno;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Asks the kernel to fetch the stretch before a backward walk that has reached start.
void HintBackwards(OpenFile& file, files_detail::ReadHints& hints, std::int64_t start) {
  // The loop below leaves the walk between kHintAhead and kHintAhead + kHintSize above the
  // stretch's start; anywhere else it is a walk of its own, with nothing before it asked for.
  if (file.hintedFrom < 0 || start < file.hintedFrom ||
      start - file.hintedFrom >= kHintAhead + kHintSize) {
    file.hintedFrom = start;
    file.hintedTop = start;
  }
  while (file.hintedFrom > 0 && start - file.hintedFrom < kHintAhead) {
    const std::int64_t size =
        std::clamp(file.hintedTop - file.hintedFrom, kFirstHintSize, kHintSize);
    const std::int64_t from = std::max<std::int64_t>(0, file.hintedFrom - size);
    hints.Ask(file.fd, from, file.hintedFrom - from);
    file.hintedFrom = from;
  }
}

// The hints of a walk that has reached start, in either direction.
void HintWalk(OpenFile& file, files_detail::ReadHints& hints, std::int64_t start, bool backwards,
              bool onwards) {
  if (backwards) HintBackwards(file, hints, start);
  if (onwards && !file.toldSequential) {
    // A long forward walk: the kernel may read further ahead. Only a hint.
    posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    file.toldSequential = true;
  }
}

// SEEK_DATA or SEEK_HOLE from `from`, with the answers of the ends and of a file system that keeps
// no holes made plain. The descriptor's offset moves, which nothing of the layer relies on.
int SeekDataOrHole(int fd, int whence, std::int64_t from, std::int64_t& at) {
  if (from < 0) return EINVAL;
  const off_t found = lseek(fd, from, whence);
  if (found >= 0) {
    at = found;
    return 0;
  }
  const int error = errno;
  struct stat info;
  if (fstat(fd, &info) != 0) return errno;
  std::int64_t size = 0;
  if (int status = SizeOfOpen(fd, info, size); status != 0) return status;
  if (error == ENXIO) {  // from lies in the hole at the end, or past the end
    at = whence == SEEK_DATA ? std::max(from, size) : from;
    return 0;
  }
  if (error == EINVAL) {  // a file system without holes: data everywhere
    at = whence == SEEK_DATA ? from : std::max(from, size);
    return 0;
  }
  return error;
}

// The reads other threads make of an open file, through a descriptor of their own: closing the
// handle leaves them good. lseek moves the offset that descriptor shares with the handle's, which
// nothing of the layer relies on: every read and write gives its own position.
class HostSharedReads final : public SharedReads {
 public:
  explicit HostSharedReads(int fd) : fd_(fd) {}
  ~HostSharedReads() override { close(fd_); }
  HostSharedReads(const HostSharedReads&) = delete;
  HostSharedReads& operator=(const HostSharedReads&) = delete;

  int ReadAt(std::int64_t offset, void* buffer, std::int64_t count, std::int64_t& moved) override {
    moved = 0;
    if (offset < 0 || count < 0) return EINVAL;
    const std::int64_t got = ReadFully(fd_, static_cast<std::uint8_t*>(buffer), count, offset);
    if (got < 0) return static_cast<int>(-got);
    moved = got;
    return 0;
  }
  int ReadCachedAt(std::int64_t offset, void* buffer, std::int64_t count,
                   std::int64_t& moved) override {
    moved = 0;
    if (offset < 0 || count < 0) return EINVAL;
    iovec into{buffer, static_cast<std::size_t>(count)};
    for (;;) {
      const ssize_t got = preadv2(fd_, &into, 1, offset, RWF_NOWAIT);
      if (got >= 0) {
        moved = got;
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }
  // Counted without touching a page: a read with RWF_NOWAIT would start reading them in.
  int InMemory(std::int64_t offset, std::int64_t count, bool& whole) override {
    return files_detail::InPageCache(fd_, offset, count, whole);
  }
  int NextData(std::int64_t from, std::int64_t& at) override {
    return SeekDataOrHole(fd_, SEEK_DATA, from, at);
  }
  int NextHole(std::int64_t from, std::int64_t& at) override {
    return SeekDataOrHole(fd_, SEEK_HOLE, from, at);
  }

  // A dup would share the kernel's read-ahead record with every other reader of the description:
  // the file is opened again through the process's own link to this descriptor, which reaches
  // this file whatever became of its name, and checked all the same.
  int OpenAnother(std::unique_ptr<SharedReads>& reads) override {
    reads.reset();
    int fd = -1;
    if (const int status = OpenAgain(O_RDONLY, fd); status != 0) return status;
    // The kernel reads ahead for the new descriptor's own walk as for any. Not told the walk is
    // sequential: the doubled window then runs on into the next thread's run (cold, 1.65 x cat
    // against 1.04).
    return Adopt(fd, reads);
  }

  int OpenDirect(std::unique_ptr<SharedReads>& reads, std::int64_t& alignment) override {
    reads.reset();
    alignment = 0;
    int fd = -1;
    if (const int status = OpenAgain(O_RDONLY | O_DIRECT, fd); status != 0) return status;
    if (const int status = DirectAlignment(fd, alignment); status != 0) {
      close(fd);
      return status;
    }
    return Adopt(fd, reads);
  }

 private:
  // A dup would share the kernel's read-ahead record with every other reader of the description:
  // the file is opened again through the process's own link to this descriptor, which reaches
  // this file whatever became of its name, and checked all the same.
  int OpenAgain(int flags, int& opened) const {
    // Only a speed-up: never one of the last descriptors the run may open, which a hit's copy and
    // the console need (under `ulimit -n 9` every one of them is spoken for), not even for the
    // moment between the open and the look at the number it got.
    constexpr rlim_t kLeftForTheRun = 16;
    struct rlimit limit {};
    const bool limited = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    if (limited && limit.rlim_cur < 4 * kLeftForTheRun) return EMFILE;
    std::array<char, 48> link{};
    std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd_);
    const int fd = open(link.data(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (limited && static_cast<rlim_t>(fd) + kLeftForTheRun >= limit.rlim_cur) {
      close(fd);
      return EMFILE;
    }
    struct stat mine {};
    struct stat theirs {};
    int status = 0;
    if (fstat(fd, &mine) != 0 || fstat(fd_, &theirs) != 0) {
      status = errno;
    } else if ((mine.st_mode & S_IFMT) != (theirs.st_mode & S_IFMT) ||
               mine.st_dev != theirs.st_dev || mine.st_ino != theirs.st_ino) {
      status = ESTALE;
    }
    if (status != 0) {
      close(fd);
      return status;
    }
    opened = fd;
    return 0;
  }

  // What a direct read of fd must be aligned to: what the file system tells, or for a block
  // device its logical block size. A file system that tells nothing takes none.
  static int DirectAlignment(int fd, std::int64_t& alignment) {
    struct statx info {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_DIOALIGN, &info) == 0 &&
        (info.stx_mask & STATX_DIOALIGN) != 0) {
      if (info.stx_dio_offset_align == 0) return EINVAL;
      alignment = std::max(info.stx_dio_offset_align, info.stx_dio_mem_align);
      return 0;
    }
    if (int size = 0; S_ISBLK(info.stx_mode) && ioctl(fd, BLKSSZGET, &size) == 0 && size > 0) {
      alignment = size;
      return 0;
    }
    return EINVAL;
  }

  // Called on a thread of its own: no exception may leave it, nor the descriptor be lost.
  static int Adopt(int fd, std::unique_ptr<SharedReads>& reads) {
    reads.reset(new (std::nothrow) HostSharedReads(fd));
    if (reads == nullptr) {
      close(fd);
      return ENOMEM;
    }
    return 0;
  }

  int fd_;
};

// Opens a regular file (for reading alone also a block device) without ever waiting on a FIFO or
// taking a terminal: the name is looked at before the open (looked: what stat found there), so
// that any other kind is not even opened, and the open file again after it. With O_CREAT in
// openFlags a missing name is created. O_NONBLOCK stays on: it changes nothing for a regular file,
// the only kind kept open.
int OpenRegular(const ResolvedName& resolved, const EntryLook& looked, int openFlags,
                bool wantWrite, int& fd, struct stat& info) {
  const bool creating = (openFlags & O_CREAT) != 0;
  if (looked.status == 0) {
    if (!IsReadable(looked.info.st_mode, wantWrite || creating)) {
      return NotAFileStatus(looked.info.st_mode);
    }
    // Root passes every permission check; the read-only attribute refuses writing all the same.
    if (wantWrite && IsReadOnly(looked.info.st_mode)) return EACCES;
  } else if (!creating) {
    return looked.status;
  }
  fd = openat(resolved.directory, resolved.entry.c_str(),
              openFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int status = 0;
  if (fstat(fd, &info) != 0) {
    status = errno;
  } else if (!IsReadable(info.st_mode, wantWrite || creating)) {
    status = NotAFileStatus(info.st_mode);
  } else if (wantWrite && !creating && IsReadOnly(info.st_mode)) {
    status = EACCES;
  }
  if (status != 0) {
    close(fd);
    fd = -1;
  }
  return status;
}

}  // namespace

struct HostFileLayer::State {
  files_detail::StartingPoints points;
  files_detail::TypedSpellings typed;
  files_detail::FoldedListing listing;
  files_detail::ReadHints hints;
  // A handle names a slot and the slot's generation, so that a handle kept after its Close is
  // refused instead of reaching the next file opened in the same slot.
  static constexpr int kSlots = 4096;
  std::vector<std::unique_ptr<OpenFile>> files;
  std::vector<int> generations;

  // One name looked up: where it leads on the host, and what stat finds there once asked.
  struct Lookup {
    std::string name;
    int status = 0;  // of the resolution
    ResolvedName resolved;
    std::optional<EntryLook> look;
  };
  // Inside an operation the program asks about the same few names again and again; their answers
  // are kept until the operation ends or the layer changes anything. Outside one, every look-up
  // goes to the host.
  int operationDepth = 0;
  std::array<Lookup, 4> kept;
  std::size_t keptCount = 0;
  std::size_t keptNext = 0;
  Lookup single;

  Lookup& LookUp(const ShortText& name) {
    if (operationDepth > 0) {
      for (std::size_t i = 0; i < keptCount; ++i) {
        if (kept[i].name == name.view()) return kept[i];
      }
    }
    Lookup* slot = &single;
    if (operationDepth > 0) {
      slot = &kept[keptNext];
      keptNext = (keptNext + 1) % kept.size();
      keptCount = std::min(keptCount + 1, kept.size());
    }
    Lookup& entry = *slot;
    entry.name.assign(name.view());
    entry.look.reset();
    entry.status = name.empty() ? ENOENT
                                : files_detail::ResolveName(name.view(), points, typed, listing,
                                                            entry.resolved);
    return entry;
  }

  // What stat finds at a resolved name; the match may have learned it already.
  static const EntryLook& LookAt(Lookup& entry) {
    if (!entry.look) {
      if (entry.resolved.look) {
        entry.look = entry.resolved.look;
      } else {
        entry.look.emplace();
        if (fstatat(entry.resolved.directory, entry.resolved.entry.c_str(), &entry.look->info, 0) !=
            0) {
          entry.look->status = errno;
        }
      }
    }
    return *entry.look;
  }

  // Every change the layer makes may change the answer to any question about names and sizes.
  void Changed() {
    keptCount = 0;
    keptNext = 0;
    for (auto& file : files) {
      if (file) file->openedSizeFresh = false;
    }
  }

  OpenFile* Find(FileHandle handle) {
    if (!handle.valid()) return nullptr;
    const auto index = static_cast<std::size_t>(handle.slot % kSlots);
    if (index >= files.size() || generations[index] != handle.slot / kSlots) return nullptr;
    return files[index].get();
  }

  void Release(FileHandle handle) {
    const auto index = static_cast<std::size_t>(handle.slot % kSlots);
    files[index].reset();
    generations[index] = (generations[index] + 1) % (std::numeric_limits<int>::max() / kSlots);
  }

  int Adopt(int fd, const struct stat& info, FileHandle& handle) {
    std::int64_t size = 0;
    if (int status = SizeOfOpen(fd, info, size); status != 0) {
      close(fd);
      return status;
    }
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    // A block device is the device itself, whichever of its nodes opened it: the device number,
    // with no inode (no regular file has inode 0).
    const bool device = S_ISBLK(info.st_mode);
    file->device = device ? info.st_rdev : info.st_dev;
    file->inode = device ? 0 : info.st_ino;
    file->openedSize = size;
    file->openedSizeFresh = operationDepth > 0;
    auto free = std::find(files.begin(), files.end(), nullptr);
    if (free == files.end()) {
      if (files.size() == kSlots) {
        close(fd);
        return EMFILE;
      }
      free = files.insert(files.end(), nullptr);
      generations.push_back(0);
    }
    const auto index = static_cast<std::size_t>(free - files.begin());
    *free = std::move(file);
    handle.slot = generations[index] * kSlots + static_cast<int>(index);
    return 0;
  }

  // Every handle on the same file sees what a write or cut through any of them changed.
  template <typename Change>
  void ForSameFile(const OpenFile& changed, Change change) {
    for (auto& file : files) {
      if (file && file->device == changed.device && file->inode == changed.inode) change(*file);
    }
  }
};

HostFileLayer::HostFileLayer(std::string hostRoot, const std::string& hostCwd)
    : state_(std::make_unique<State>()) {
  while (!hostRoot.empty() && hostRoot.back() == '/') hostRoot.pop_back();
  files_detail::OpenStartingPoints(hostRoot, hostCwd, state_->points);
}

HostFileLayer::~HostFileLayer() {
  state_->hints.Stop();
  for (auto& file : state_->files) {
    if (file) close(file->fd);
  }
}

int HostFileLayer::StartStatus() const {
  const files_detail::StartingPoints& points = state_->points;
  return points.rootStatus != 0 ? points.rootStatus : points.currentStatus;
}

void HostFileLayer::NoteTypedName(std::string_view typed) {
  state_->typed.Note(typed);
  state_->Changed();
}

ShortText HostFileLayer::TypedSpelling(const ShortText& name) {
  return ShortText(state_->typed.Spell(name.view()));
}

void HostFileLayer::BeginOperation() {
  ++state_->operationDepth;
}

void HostFileLayer::EndOperation() {
  if (state_->operationDepth > 0 && --state_->operationDepth == 0) state_->Changed();
}

int HostFileLayer::Open(const ShortText& name, OpenMode mode, FileHandle& handle) {
  handle = FileHandle{};
  State::Lookup& entry = state_->LookUp(name);
  if (entry.status != 0) return entry.status;
  bool write = mode == OpenMode::kReadWrite;
  int fd = -1;
  struct stat info {};
  if (int status = OpenRegular(entry.resolved, State::LookAt(entry), write ? O_RDWR : O_RDONLY,
                               write, fd, info);
      status != 0) {
    return status;
  }
  return state_->Adopt(fd, info, handle);
}

int HostFileLayer::OpenOrCreate(const ShortText& name, FileHandle& handle) {
  handle = FileHandle{};
  State::Lookup& entry = state_->LookUp(name);
  if (entry.status != 0) return entry.status;
  int fd = -1;
  struct stat info {};
  int status = OpenRegular(entry.resolved, State::LookAt(entry), O_RDWR | O_CREAT, true, fd, info);
  // Even an open that failed after it reached the host may have made the file.
  state_->Changed();
  if (status != 0) return status;
  return state_->Adopt(fd, info, handle);
}

int HostFileLayer::Seek(FileHandle handle, std::int64_t offset) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (offset < 0) return EINVAL;
  file->position = offset;
  file->positionUnknown = false;
  return 0;
}

int HostFileLayer::ReadByte(FileHandle handle, std::uint8_t& byte) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (int status = file->Settle(); status != 0) return status;
  if (file->buffer && file->Holds(file->position, 1)) {
    byte = file->buffer[static_cast<std::size_t>(file->position - file->bufferStart)];
    ++file->position;
    return 0;
  }
  std::int64_t moved = 0;
  if (int status = Read(handle, &byte, 1, moved); status != 0) return status;
  return moved == 1 ? 0 : kEndOfFileStatus;
}

namespace {

// A read large enough to go straight into the caller's memory; it walks as fills do, with the
// same hints.
int ReadDirect(OpenFile& file, files_detail::ReadHints& hints, std::uint8_t* into,
               std::int64_t count, std::int64_t& moved) {
  const bool walked = file.directStart >= 0;
  HintWalk(file, hints, file.position,
           walked && file.position < file.directStart && file.position + count >= file.directStart,
           walked && file.position >= file.directStart && file.position <= file.directEnd);
  std::int64_t got = ReadFully(file.fd, into, count, file.position);
  if (got < 0) return static_cast<int>(-got);
  file.directStart = file.position;
  file.directEnd = file.position + got;
  moved = got;
  file.position += got;
  return 0;
}

// A read served from the file's buffer, filled first unless it holds the stretch already. A fill
// that continues the last one in either direction doubles, up to the whole buffer; moving
// backwards it ends at the requested stretch, so that the reads before it are served too.
int ReadBuffered(OpenFile& file, files_detail::ReadHints& hints, std::uint8_t* into,
                 std::int64_t count, std::int64_t& moved) {
  if (!(file.buffer && file.Holds(file.position, count))) {
    if (!file.buffer) file.buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
    const std::int64_t held = file.bufferStart + file.bufferLength;
    const bool onwards =
        file.bufferLength > 0 && file.position >= file.bufferStart && file.position <= held;
    const bool backwards = file.bufferLength > 0 && file.position < file.bufferStart &&
                           file.position + count >= file.bufferStart;
    std::int64_t size = kFirstFillSize;
    if (onwards || backwards) size = std::min(kBufferSize, 2 * file.fillSize);
    size = std::max(size, count);
    std::int64_t start = file.position;
    if (backwards) start = std::max<std::int64_t>(0, file.position + count - size);
    std::int64_t got = ReadFully(file.fd, file.buffer.get(), size, start);
    if (got < 0) {
      file.bufferLength = 0;
      return static_cast<int>(-got);
    }
    file.bufferStart = start;
    file.bufferLength = got;
    file.fillSize = size;
    if (size == kBufferSize) HintWalk(file, hints, start, backwards, onwards);
  }
  std::int64_t offset = file.position - file.bufferStart;
  std::int64_t available = std::max<std::int64_t>(0, file.bufferLength - offset);
  moved = std::min(count, available);
  if (moved > 0) std::memcpy(into, file.buffer.get() + offset, static_cast<std::size_t>(moved));
  file.position += moved;
  return 0;
}

}  // namespace

int HostFileLayer::Read(FileHandle handle, void* buffer, std::int64_t count, std::int64_t& moved) {
  moved = 0;
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (int status = file->Settle(); status != 0) return status;
  if (count < 0) return EINVAL;
  count = std::min(count, std::numeric_limits<std::int64_t>::max() - file->position);
  if (count == 0) return 0;
  auto* into = static_cast<std::uint8_t*>(buffer);
  // A stretch the buffer holds is served from it whatever its size.
  if (count >= kDirectReadSize && !(file->buffer && file->Holds(file->position, count))) {
    return ReadDirect(*file, state_->hints, into, count, moved);
  }
  return ReadBuffered(*file, state_->hints, into, count, moved);
}

int HostFileLayer::Write(FileHandle handle, const void* buffer, std::int64_t count,
                         std::int64_t& moved) {
  moved = 0;
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (count < 0) return EINVAL;
  if (count > std::numeric_limits<std::int64_t>::max() - file->position) return 0;  // too big
  const auto* from = static_cast<const std::uint8_t*>(buffer);
  int error = 0;
  while (moved < count) {
    // Appending, the bytes go where the end then stands, and the descriptor's offset says where
    // they ended; another writer may have added bytes before them since the last piece.
    const std::size_t want = static_cast<std::size_t>(count - moved);
    ssize_t put = file->appending ? write(file->fd, from + moved, want)
                                  : pwrite(file->fd, from + moved, want, file->position);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (put == 0) break;
    const std::uint8_t* const bytes = from + moved;
    moved += put;
    bool buffered = false;  // another handle holds bytes of the file, which these may change
    state_->ForSameFile(*file, [&](OpenFile& other) {
      buffered = buffered || (other.buffer && other.bufferLength > 0);
    });
    std::int64_t end = file->position + put;
    if (file->appending) {
      // Where the bytes went is asked only when such a buffer needs to know it now.
      file->positionUnknown = true;
      if (!buffered) continue;
      if (int status = file->Settle(); status != 0) {
        error = status;
        break;
      }
      end = file->position;
    }
    file->position = end;
    if (!buffered) continue;
    const std::int64_t start = end - put;
    state_->ForSameFile(*file, [&](OpenFile& other) {
      if (!other.buffer || other.bufferLength == 0) return;
      std::int64_t lo = std::max(start, other.bufferStart);
      std::int64_t hi = std::min(end, other.bufferStart + other.bufferLength);
      if (lo < hi) {
        std::memcpy(other.buffer.get() + (lo - other.bufferStart), bytes + (lo - start),
                    static_cast<std::size_t>(hi - lo));
      }
    });
  }
  state_->Changed();
  // A full disk is a short count, not a failure; so is any failure after some bytes went out.
  if (error != 0 && moved == 0 && !IsShortWriteError(error)) return error;
  return 0;
}

int HostFileLayer::Size(FileHandle handle, std::int64_t& size) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (file->openedSizeFresh) {
    file->openedSizeFresh = false;
    size = file->openedSize;
    return 0;
  }
  struct stat info;
  if (fstat(file->fd, &info) != 0) return errno;
  return SizeOfOpen(file->fd, info, size);
}

int HostFileLayer::Position(FileHandle handle, std::int64_t& position) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (int status = file->Settle(); status != 0) return status;
  position = file->position;
  return 0;
}

int HostFileLayer::Truncate(FileHandle handle) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (int status = file->Settle(); status != 0) return status;
  const int status = ftruncate(file->fd, file->position) == 0 ? 0 : errno;
  state_->Changed();
  if (status != 0) return status;
  const std::int64_t cut = file->position;
  state_->ForSameFile(*file, [cut](OpenFile& other) {
    if (other.bufferStart + other.bufferLength > cut) {
      other.bufferLength = std::max<std::int64_t>(0, cut - other.bufferStart);
    }
  });
  return 0;
}

int HostFileLayer::Close(FileHandle handle) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (file->hintedFrom >= 0) state_->hints.Forget(file->fd);
  int status = close(file->fd) == 0 ? 0 : errno;
  state_->Release(handle);
  return status;
}

int HostFileLayer::IdentifyOpen(FileHandle handle, FileIdentity& identity) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  // Taken from the descriptor when it was opened: an open file keeps its device and inode.
  identity.device = file->device;
  identity.inode = file->inode;
  return 0;
}

namespace {

// Makes the file at least size bytes long in one step that never shortens it, whatever another
// writer adds meanwhile: the last byte allocated (a zero), the bytes before it as they were, a
// hole where there was none. A file system that cannot allocate it says EOPNOTSUPP.
int GrowInOneStep(int fd, std::int64_t size) {
  return fallocate(fd, 0, size - 1, 1) == 0 ? 0 : errno;
}

}  // namespace

int HostFileLayer::Allocate(FileHandle handle, std::int64_t count) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (int status = file->Settle(); status != 0) return status;
  struct stat info {};
  if (count < 0 || fstat(file->fd, &info) != 0 || info.st_size != file->position) return EINVAL;
  if (count > std::numeric_limits<std::int64_t>::max() - file->position) return EFBIG;
  if (count == 0) return 0;
  // The space first, past the end where the size stays as it was: a disk that cannot hold it
  // leaves the file as it was. Then the size, over the reserved space, which reads as zeros; set
  // so that it never cuts what another writer appended since the size was looked at.
  if (fallocate(file->fd, FALLOC_FL_KEEP_SIZE, file->position, count) != 0) return errno;
  state_->Changed();
  if (int status = GrowInOneStep(file->fd, file->position + count); status != 0) return status;
  file->position += count;
  return 0;
}

int HostFileLayer::Reserve(FileHandle handle, std::int64_t count) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (int status = file->Settle(); status != 0) return status;
  if (count < 0 || count > std::numeric_limits<std::int64_t>::max() - file->position) return EINVAL;
  if (count == 0) return 0;
  // Kept past the end, the size does not move: the bytes and the size are what the writes make
  // them. Space set aside that no write reaches stays with the file until it is cut or removed.
  if (fallocate(file->fd, FALLOC_FL_KEEP_SIZE, file->position, count) != 0) return errno;
  return 0;
}

int HostFileLayer::Lock(FileHandle handle, int waitMilliseconds) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  // Asked again every few milliseconds rather than waited for: the caller looks at its keys
  // between the waits, and a signal that ends the run is seen at once either way.
  constexpr long kStepNanoseconds = 5'000'000;
  for (long waited = 0;; waited += kStepNanoseconds) {
    if (flock(file->fd, LOCK_EX | LOCK_NB) == 0) {
      // Whoever held the lock may have changed the file since it was opened: its size is asked
      // of the host again.
      file->openedSizeFresh = false;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (waited >= static_cast<long>(waitMilliseconds) * 1'000'000) return EWOULDBLOCK;
    const struct timespec step = {0, kStepNanoseconds};
    nanosleep(&step, nullptr);
  }
}

int HostFileLayer::Unlock(FileHandle handle) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  return flock(file->fd, LOCK_UN) == 0 ? 0 : errno;
}

int HostFileLayer::NextData(FileHandle handle, std::int64_t from, std::int64_t& at) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  return SeekDataOrHole(file->fd, SEEK_DATA, from, at);
}

int HostFileLayer::NextHole(FileHandle handle, std::int64_t from, std::int64_t& at) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  return SeekDataOrHole(file->fd, SEEK_HOLE, from, at);
}

int HostFileLayer::GrowTo(FileHandle handle, std::int64_t size) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (size < 0) return EINVAL;
  struct stat info {};
  if (fstat(file->fd, &info) != 0) return errno;
  if (info.st_size >= size) return 0;
  // Between the look at the size and a cut to the new one, another writer may have appended past
  // it: the size grows in one step instead. Only where the file system cannot is it set, or, on a
  // handle that writes at the end, reached with zeros written there.
  int status = GrowInOneStep(file->fd, size);
  state_->Changed();
  if (status != EOPNOTSUPP) return status;
  if (!file->appending) return ftruncate(file->fd, size) == 0 ? 0 : errno;
  static const std::array<std::uint8_t, 4096> kZeros{};
  for (std::int64_t end = info.st_size; end < size;) {
    std::int64_t moved = 0;
    const std::int64_t count = std::min<std::int64_t>(size - end, kZeros.size());
    if (status = Write(handle, kZeros.data(), count, moved); status != 0) return status;
    if (moved < count) return ENOSPC;
    if (status = file->Settle(); status != 0) return status;
    end = file->position;
  }
  return 0;
}

int HostFileLayer::FindWrittenData(FileHandle handle, std::int64_t from, std::int64_t count,
                                   bool& found) {
  found = false;
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  struct stat info {};
  if (from < 0 || count < 0 || fstat(file->fd, &info) != 0) return EINVAL;
  const std::int64_t block = info.st_blksize > 0 ? info.st_blksize : 4096;
  const std::int64_t end = from + count;
  const std::int64_t start = (from + block - 1) / block * block;
  if (start >= end) return 0;
  std::int64_t data = 0;
  std::int64_t hole = 0;
  if (int status = SeekDataOrHole(file->fd, SEEK_DATA, start, data); status != 0) return status;
  if (data >= end) return 0;
  if (int status = SeekDataOrHole(file->fd, SEEK_HOLE, data, hole); status != 0) return status;
  found = hole < end || (data == start && info.st_size > end);
  return 0;
}

int HostFileLayer::AppendWrites(FileHandle handle, bool appending) {
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  if (file->appending == appending) return 0;
  const int flags = fcntl(file->fd, F_GETFL);
  if (flags < 0) return errno;
  if (fcntl(file->fd, F_SETFL, appending ? flags | O_APPEND : flags & ~O_APPEND) != 0) return errno;
  if (int status = file->Settle(); status != 0) return status;
  file->appending = appending;
  return 0;
}

int HostFileLayer::ShareReads(FileHandle handle, std::unique_ptr<SharedReads>& reads) {
  reads.reset();
  OpenFile* file = state_->Find(handle);
  if (file == nullptr) return EBADF;
  const int fd = fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  reads = std::make_unique<HostSharedReads>(fd);
  return 0;
}

int HostFileLayer::FindFirst(const ShortText& name, FoundEntry& entry) {
  State::Lookup& looked = state_->LookUp(name);
  if (looked.status != 0) return looked.status;
  const ResolvedName& resolved = looked.resolved;
  const EntryLook& look = State::LookAt(looked);
  if (look.status != 0) return look.status;
  const struct stat& info = look.info;
  if (!S_ISREG(info.st_mode)) return ENOENT;
  entry = FoundEntry{};
  // The entry's own name, as it stands in its directory.
  const std::size_t slash = resolved.entry.rfind('/');
  entry.name =
      ShortText(slash == std::string::npos ? resolved.entry : resolved.entry.substr(slash + 1));
  entry.size = info.st_size;
  return 0;
}

int HostFileLayer::SearchableSize(const ShortText& name, std::int64_t& size) {
  State::Lookup& looked = state_->LookUp(name);
  if (looked.status != 0) return looked.status;
  const EntryLook& look = State::LookAt(looked);
  if (look.status != 0) return look.status;
  const struct stat& info = look.info;
  if (S_ISREG(info.st_mode)) {
    size = info.st_size;
    return 0;
  }
  if (!S_ISBLK(info.st_mode)) return NotAFileStatus(info.st_mode);
  const ResolvedName& resolved = looked.resolved;
  const int fd = openat(resolved.directory, resolved.entry.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? SizeOfDevice(info.st_rdev, size) : errno;
  struct stat opened {};
  int status = fstat(fd, &opened) != 0 ? errno : 0;
  if (status == 0) {
    status =
        S_ISBLK(opened.st_mode) ? SizeOfOpen(fd, opened, size) : NotAFileStatus(opened.st_mode);
  }
  close(fd);
  return status;
}

int HostFileLayer::Identify(const ShortText& name, FileIdentity& identity) {
  State::Lookup& entry = state_->LookUp(name);
  if (entry.status != 0) return entry.status;
  const EntryLook& look = State::LookAt(entry);
  if (look.status != 0) return look.status;
  if (!S_ISREG(look.info.st_mode)) return NotAFileStatus(look.info.st_mode);
  identity.device = look.info.st_dev;
  identity.inode = look.info.st_ino;
  return 0;
}

int HostFileLayer::FindHostDirectory(std::string_view hostPath) {
  if (hostPath.empty() || hostPath.find('\0') != std::string_view::npos) return EINVAL;
  const files_detail::StartingPoints& points = state_->points;
  if (points.rootStatus != 0) return points.rootStatus;
  int from = points.current.get();
  if (hostPath.front() != '/' && points.currentStatus != 0) return points.currentStatus;
  if (hostPath.front() == '/') {
    from = points.root.get();
    const std::size_t below = hostPath.find_first_not_of('/');
    hostPath.remove_prefix(below == std::string_view::npos ? hostPath.size() : below);
  }
  const std::string relative = hostPath.empty() ? "." : std::string(hostPath);
  struct stat info {};
  if (fstatat(from, relative.c_str(), &info, 0) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

int HostFileLayer::CurrentDirectory(ShortText& path) {
  const files_detail::StartingPoints& points = state_->points;
  if (points.rootStatus != 0) return points.rootStatus;
  constexpr std::string_view kDrive = "C:\\";
  std::string below;
  // A cut path would name another directory.
  if (int status =
          files_detail::CurrentComponents(points, ShortText::kCapacity - kDrive.size(), below);
      status != 0) {
    return status;
  }
  path = ShortText(std::string(kDrive) + below);
  return 0;
}

int HostFileLayer::ChangeDirectory(const ShortText& path) {
  std::string_view text = path.view();
  if (text.size() == 2 && text[1] == ':') {
    return (text[0] == 'C' || text[0] == 'c') ? 0 : files_detail::kNoSuchDriveStatus;
  }
  State::Lookup& entry = state_->LookUp(path);
  if (entry.status != 0) return entry.status;
  const EntryLook& look = State::LookAt(entry);
  if (look.status != 0) return look.status;
  if (!S_ISDIR(look.info.st_mode)) return ENOTDIR;
  const ResolvedName& resolved = entry.resolved;
  if (faccessat(resolved.directory, resolved.entry.c_str(), X_OK, 0) != 0) return errno;
  const int current =
      openat(resolved.directory, resolved.entry.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) return errno;
  state_->points.current.Reset(current);
  state_->points.currentStatus = 0;
  // Relative names now lead elsewhere.
  state_->Changed();
  return 0;
}

int HostFileLayer::MakeDirectory(const ShortText& path) {
  State::Lookup& entry = state_->LookUp(path);
  if (entry.status != 0) return entry.status;
  const ResolvedName& resolved = entry.resolved;
  const int status = mkdirat(resolved.directory, resolved.entry.c_str(), 0777) == 0 ? 0 : errno;
  state_->Changed();
  return status;
}

}  // namespace vorn
