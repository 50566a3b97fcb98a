// The file layer: every file and directory service the program uses, with DOS-style names
// (drive C, "\" between directories, names matched without regard to ASCII case) realised on
// the host. Every operation returns a status: 0, or the errno of the failure. Only this layer
// touches the file system.
#pragma once

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "util/short_text.h"

namespace vorn {

// An open file of the layer; -1 is no file.
struct FileHandle {
  int slot = -1;
  bool valid() const { return slot >= 0; }
};

enum class OpenMode { kReadWrite, kReadOnly };

struct FoundEntry {
  ShortText name;  // the entry's name as it stands in its directory
  std::int64_t size = 0;
};

// Which file a name reaches on the host; two names are the same file when both fields agree.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Status the layer reports for a one-byte read at the end of a file.
inline constexpr int kEndOfFileStatus = ENODATA;

// Statuses of the layer's own refusals, besides the host's errno values: a drive other than C
// fails with ENODEV; a '/' or NUL byte inside a name with EINVAL; opening or creating a directory
// as a file with EISDIR, a device, FIFO or socket with EPERM; writing to a read-only file with
// EACCES. A name is found as the kernel finds a path: component by component through the
// directories themselves, ".." the parent of the directory reached (after a symbolic link, of its
// target) and ".." at the root the root.

// Reads of one open file that other threads may make, several at once and while the layer goes
// on serving its owner: positioned reads, and where the file's holes lie. They use neither the
// position nor the buffer of the handle they came from, and stay good after it is closed.
class SharedReads {
 public:
  virtual ~SharedReads() = default;
  // Up to count bytes from offset; fewer only at the end of the file.
  [[nodiscard]] virtual int ReadAt(std::int64_t offset, void* buffer, std::int64_t count,
                                   std::int64_t& moved) = 0;
  // The first position at or after from that holds data, or the file's size when none does: the
  // bytes before it read as zeros. A file system that keeps no holes has data everywhere.
  [[nodiscard]] virtual int NextData(std::int64_t from, std::int64_t& at) = 0;
  // The first position at or after from that lies in a hole, or the file's size.
  [[nodiscard]] virtual int NextHole(std::int64_t from, std::int64_t& at) = 0;
  // As ReadAt, but only as far as the bytes stand in memory already: it never waits for the
  // device. EAGAIN when the first byte does not; fewer bytes than asked when a later one does (or
  // at the end of the file). EOPNOTSUPP where the system cannot tell: the caller reads.
  [[nodiscard]] virtual int ReadCachedAt(std::int64_t offset, void* buffer, std::int64_t count,
                                         std::int64_t& moved) {
    (void)offset;
    (void)buffer;
    (void)count;
    moved = 0;
    return EOPNOTSUPP;
  }
  // Whether every byte of [offset, offset + count) stands in memory, so that reading it waits for
  // no device; asking reads nothing in. EOPNOTSUPP where the system cannot tell.
  [[nodiscard]] virtual int InMemory(std::int64_t offset, std::int64_t count, bool& whole) {
    (void)offset;
    (void)count;
    whole = false;
    return EOPNOTSUPP;
  }
  // Reads of the same file for one thread that reads it in long runs upwards: through a
  // descriptor of its own, opened anew and checked to reach the same file (device and inode), so
  // that the kernel reads ahead for that thread alone and far. Callable from any thread; the
  // reads it gives stay good after these are destroyed. ENOSYS where there is no such thing: the
  // caller reads through these.
  [[nodiscard]] virtual int OpenAnother(std::unique_ptr<SharedReads>& reads) {
    reads.reset();
    return ENOSYS;
  }
  // Reads of the same file that pass the page cache by (O_DIRECT), through a descriptor of its own
  // checked as OpenAnother checks it: each ReadAt's offset, count and buffer must be multiples of
  // `alignment`. They read the file's current bytes (the kernel writes what is changed in memory
  // back first). EINVAL where the file system refuses them, ENOSYS where there are none: the
  // caller reads through these.
  [[nodiscard]] virtual int OpenDirect(std::unique_ptr<SharedReads>& reads,
                                       std::int64_t& alignment) {
    reads.reset();
    alignment = 0;
    return ENOSYS;
  }
};

class FileLayer {
 public:
  virtual ~FileLayer() = default;

  // Tells the layer how the user typed a name, so that the upper-cased name the program holds
  // finds the entry spelled that way first and new components are created as typed.
  virtual void NoteTypedName(std::string_view typed) = 0;
  // The name as the user typed it, as far as any noted name tells (the same bytes, letters in the
  // typed case): the spelling the directories of a path are created with, each under the one
  // before it, whatever another name typed for a component of the same letters.
  virtual ShortText TypedSpelling(const ShortText& name) { return name; }

  // Brackets one operation of the program: the handling of one hit, its size check and its copy,
  // which ask about the same few names again and again. Inside it the layer may answer a repeated
  // question about a name, and the size of a file it has just opened, from what the host told it
  // moments before, for as long as the layer itself changes nothing; outside it every question
  // goes to the host. Operations nest; a layer that keeps nothing ignores them.
  virtual void BeginOperation() {}
  virtual void EndOperation() {}

  // Opens an existing regular file, or for kReadOnly also a block device, which then reads and
  // sizes as the file it holds. A read-only file refuses kReadWrite with EACCES, for root too.
  [[nodiscard]] virtual int Open(const ShortText& name, OpenMode mode, FileHandle& handle) = 0;
  // Opens a regular file for reading and writing, creating it when the name finds none. An
  // existing file is never emptied here: the caller looks at what it opened (IdentifyOpen) before
  // anything in it changes, and then empties it with Truncate. Refused with EACCES over a
  // read-only file, and when the name exists as anything but a regular file.
  [[nodiscard]] virtual int OpenOrCreate(const ShortText& name, FileHandle& handle) = 0;
  // 0-based; past the end is fine.
  [[nodiscard]] virtual int Seek(FileHandle handle, std::int64_t offset) = 0;
  // kEndOfFileStatus at the end.
  [[nodiscard]] virtual int ReadByte(FileHandle handle, std::uint8_t& byte) = 0;
  // Reads up to count bytes; fewer (0 past the end) is no failure.
  [[nodiscard]] virtual int Read(FileHandle handle, void* buffer, std::int64_t count,
                                 std::int64_t& moved) = 0;
  // Writes count bytes; a full disk gives status 0 with fewer bytes moved (a short write).
  [[nodiscard]] virtual int Write(FileHandle handle, const void* buffer, std::int64_t count,
                                  std::int64_t& moved) = 0;
  [[nodiscard]] virtual int Size(FileHandle handle, std::int64_t& size) = 0;
  [[nodiscard]] virtual int Position(FileHandle handle, std::int64_t& position) = 0;
  // Cuts the file at the current position.
  [[nodiscard]] virtual int Truncate(FileHandle handle) = 0;
  [[nodiscard]] virtual int Close(FileHandle handle) = 0;
  // Which file an open handle reaches, whatever name opened it and whatever that name reaches now.
  [[nodiscard]] virtual int IdentifyOpen(FileHandle handle, FileIdentity& identity) = 0;
  // Extends the file, which must stand at its end, by count zero bytes whose space the disk
  // reserves without their being written, and stands after them. ENOSPC when the disk cannot hold
  // them (the file is then as it was); EOPNOTSUPP where the file system or the layer cannot: the
  // caller writes the zeros instead.
  [[nodiscard]] virtual int Allocate(FileHandle handle, std::int64_t count) {
    (void)handle;
    (void)count;
    return EOPNOTSUPP;
  }
  // Has the disk set aside room for the count bytes from where the file stands, so that writing
  // them finds its space ready; the file's size and bytes stay as they are. Only a hint: the
  // writes still decide everything (a disk that fills still cuts them where it would), and a
  // caller may go on after any failure. EOPNOTSUPP where the file system or the layer cannot.
  [[nodiscard]] virtual int Reserve(FileHandle handle, std::int64_t count) {
    (void)handle;
    (void)count;
    return EOPNOTSUPP;
  }
  // Takes the open file's exclusive lock (one writer at a time among the programs that ask for
  // it), waiting at most waitMilliseconds while another holder keeps it: 0 when taken, EWOULDBLOCK
  // when it is still held elsewhere, so that the caller can look at its keys and ask again. Any
  // other status means the file system keeps no such locks. A layer without locks takes it at once.
  [[nodiscard]] virtual int Lock(FileHandle handle, int waitMilliseconds) {
    (void)handle;
    (void)waitMilliseconds;
    return 0;
  }
  // Gives the lock back; the file's closing gives it back too.
  [[nodiscard]] virtual int Unlock(FileHandle handle) {
    (void)handle;
    return 0;
  }
  // Where the open file keeps data and holes, as SharedReads tells them: the first position at or
  // after from that holds data (the file's size when none does), and the first one that lies in a
  // hole. A layer that knows of no holes has data everywhere.
  [[nodiscard]] virtual int NextData(FileHandle handle, std::int64_t from, std::int64_t& at) {
    (void)handle;
    at = from;
    return 0;
  }
  [[nodiscard]] virtual int NextHole(FileHandle handle, std::int64_t from, std::int64_t& at) {
    (void)handle;
    (void)from;
    at = std::numeric_limits<std::int64_t>::max();
    return 0;
  }
  // Makes the file at least size bytes long, the bytes added reading as zeros (a hole where the
  // file system keeps them, but for the last block); a file already that long stays exactly as it
  // is: never a cut, also of what another writer appends meanwhile.
  [[nodiscard]] virtual int GrowTo(FileHandle handle, std::int64_t size) {
    (void)handle;
    (void)size;
    return EOPNOTSUPP;
  }
  // Whether bytes were written among [from, from + count), a stretch at the end that the caller
  // only grew over and set room aside in (both read as zeros): data that the file system reports
  // there past the block that holds from (the bytes in front of from may share that one), or a
  // stretch that is data whole in a file grown past it. A file system or a layer that tells no
  // holes finds none.
  [[nodiscard]] virtual int FindWrittenData(FileHandle handle, std::int64_t from,
                                            std::int64_t count, bool& found) {
    (void)handle;
    (void)from;
    (void)count;
    found = false;
    return 0;
  }
  // From now on (appending) or no longer, the handle's writes go to the end of the file as it
  // stands at each of them, after whatever another writer appended meanwhile, never over it; the
  // handle's position then follows them: after a write it stands where that write ended.
  // EOPNOTSUPP from a layer that cannot: its writes go where the handle stands.
  [[nodiscard]] virtual int AppendWrites(FileHandle handle, bool appending) {
    (void)handle;
    (void)appending;
    return EOPNOTSUPP;
  }
  // Reads of the open file for other threads; ENOSYS from a layer that has none, whose files are
  // then read through their handles alone.
  [[nodiscard]] virtual int ShareReads(FileHandle handle, std::unique_ptr<SharedReads>& reads) {
    static_cast<void>(handle);
    reads.reset();
    return ENOSYS;
  }

  // The regular file the name finds (no wildcards), with its size; ENOENT when there is none.
  [[nodiscard]] virtual int FindFirst(const ShortText& name, FoundEntry& entry) = 0;
  // The size of what a search may read by the name: a regular file, or a block device (its size
  // as the device tells it). A directory gives EISDIR and any other kind EPERM. A layer without
  // devices has only the regular files FindFirst finds.
  [[nodiscard]] virtual int SearchableSize(const ShortText& name, std::int64_t& size) {
    FoundEntry entry;
    const int status = FindFirst(name, entry);
    if (status == 0) size = entry.size;
    return status;
  }
  // Which regular file the name finds; a directory gives EISDIR and any other kind EPERM, as
  // opening it would.
  [[nodiscard]] virtual int Identify(const ShortText& name, FileIdentity& identity) = 0;

  // Whether a host path, spelled exactly as on the host (no drive, no "\", no case folding), names
  // a directory: from the host root of drive C when it begins with '/', else from the current
  // directory. 0 when it does, ENOTDIR when it names something else, else the look-up's errno.
  [[nodiscard]] virtual int FindHostDirectory(std::string_view hostPath) = 0;

  // The current directory with its drive, as "C:\" or "C:\DIR\SUB" (spelled as on the host).
  [[nodiscard]] virtual int CurrentDirectory(ShortText& path) = 0;
  // Changes the current directory; "C:" alone selects the drive, any other drive fails.
  [[nodiscard]] virtual int ChangeDirectory(const ShortText& path) = 0;
  [[nodiscard]] virtual int MakeDirectory(const ShortText& path) = 0;
};

// One operation of the program on a layer, for as long as it lives; also on the way out of a
// failure.
class FileOperation {
 public:
  explicit FileOperation(FileLayer& files) : files_(files) { files_.BeginOperation(); }
  ~FileOperation() { files_.EndOperation(); }
  FileOperation(const FileOperation&) = delete;
  FileOperation& operator=(const FileOperation&) = delete;

 private:
  FileLayer& files_;
};

// The layer over the host file system. Drive C is rooted at hostRoot ("/" for the program, a
// temporary directory in tests); its current directory starts at hostCwd (absolute, or relative
// to the process's working directory: the program passes "."), or at the root when hostCwd lies
// outside it. Both are held open from the start, so that relative names work whatever the length
// of the working directory's path. The process's own working directory is never changed.
// Reads are served from a buffer of each open file's own, also when a file is read backwards;
// writes go straight to the file and keep every handle's buffer on that file up to date.
class HostFileLayer final : public FileLayer {
 public:
  HostFileLayer(std::string hostRoot, const std::string& hostCwd);
  ~HostFileLayer() override;
  HostFileLayer(const HostFileLayer&) = delete;
  HostFileLayer& operator=(const HostFileLayer&) = delete;
  // 0 when the root and the current directory are both held open; else why one could not be.
  [[nodiscard]] int StartStatus() const;

  void NoteTypedName(std::string_view typed) override;
  ShortText TypedSpelling(const ShortText& name) override;
  void BeginOperation() override;
  void EndOperation() override;
  [[nodiscard]] int Open(const ShortText& name, OpenMode mode, FileHandle& handle) override;
  [[nodiscard]] int OpenOrCreate(const ShortText& name, FileHandle& handle) override;
  [[nodiscard]] int Seek(FileHandle handle, std::int64_t offset) override;
  [[nodiscard]] int ReadByte(FileHandle handle, std::uint8_t& byte) override;
  [[nodiscard]] int Read(FileHandle handle, void* buffer, std::int64_t count,
                         std::int64_t& moved) override;
  [[nodiscard]] int Write(FileHandle handle, const void* buffer, std::int64_t count,
                          std::int64_t& moved) override;
  [[nodiscard]] int Size(FileHandle handle, std::int64_t& size) override;
  [[nodiscard]] int Position(FileHandle handle, std::int64_t& position) override;
  [[nodiscard]] int Truncate(FileHandle handle) override;
  [[nodiscard]] int Close(FileHandle handle) override;
  [[nodiscard]] int IdentifyOpen(FileHandle handle, FileIdentity& identity) override;
  [[nodiscard]] int Allocate(FileHandle handle, std::int64_t count) override;
  [[nodiscard]] int Reserve(FileHandle handle, std::int64_t count) override;
  [[nodiscard]] int Lock(FileHandle handle, int waitMilliseconds) override;
  [[nodiscard]] int Unlock(FileHandle handle) override;
  [[nodiscard]] int NextData(FileHandle handle, std::int64_t from, std::int64_t& at) override;
  [[nodiscard]] int NextHole(FileHandle handle, std::int64_t from, std::int64_t& at) override;
  [[nodiscard]] int GrowTo(FileHandle handle, std::int64_t size) override;
  [[nodiscard]] int AppendWrites(FileHandle handle, bool appending) override;
  [[nodiscard]] int FindWrittenData(FileHandle handle, std::int64_t from, std::int64_t count,
                                    bool& found) override;
  [[nodiscard]] int ShareReads(FileHandle handle, std::unique_ptr<SharedReads>& reads) override;
  [[nodiscard]] int FindFirst(const ShortText& name, FoundEntry& entry) override;
  [[nodiscard]] int SearchableSize(const ShortText& name, std::int64_t& size) override;
  [[nodiscard]] int Identify(const ShortText& name, FileIdentity& identity) override;
  [[nodiscard]] int FindHostDirectory(std::string_view hostPath) override;
  [[nodiscard]] int CurrentDirectory(ShortText& path) override;
  [[nodiscard]] int ChangeDirectory(const ShortText& path) override;
  [[nodiscard]] int MakeDirectory(const ShortText& path) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vorn
