// A FileLayer decorator for tests: it passes every call to the layer it wraps, counts the calls of
// each kind, and makes chosen calls fail. A test can run a scenario once to learn how many calls
// of a kind it makes, then run it again with a fault at each of them in turn.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace vorn::test {

enum class FileOp {
  kNoteTypedName,
  kOpen,
  kOpenOrCreate,
  kSeek,
  kReadByte,
  kRead,
  kWrite,
  kSize,
  kPosition,
  kTruncate,
  kClose,
  kIdentifyOpen,
  kAllocate,
  kReserve,
  kLock,
  kUnlock,
  kNextData,
  kNextHole,
  kGrowTo,
  kFindFirst,
  kIdentify,
  kCurrentDirectory,
  kChangeDirectory,
  kMakeDirectory,
  kFindHostDirectory,
};
inline constexpr int kFileOpCount = static_cast<int>(FileOp::kFindHostDirectory) + 1;

// Every kind that reports a status, for loops over fault points.
inline constexpr std::array<FileOp, kFileOpCount - 1> kFallibleFileOps = {
    FileOp::kOpen,
    FileOp::kOpenOrCreate,
    FileOp::kSeek,
    FileOp::kReadByte,
    FileOp::kRead,
    FileOp::kWrite,
    FileOp::kSize,
    FileOp::kPosition,
    FileOp::kTruncate,
    FileOp::kClose,
    FileOp::kIdentifyOpen,
    FileOp::kAllocate,
    FileOp::kReserve,
    FileOp::kLock,
    FileOp::kUnlock,
    FileOp::kNextData,
    FileOp::kNextHole,
    FileOp::kGrowTo,
    FileOp::kFindFirst,
    FileOp::kIdentify,
    FileOp::kCurrentDirectory,
    FileOp::kChangeDirectory,
    FileOp::kMakeDirectory,
    FileOp::kFindHostDirectory,
};

std::string_view FileOpName(FileOp op);

class FaultyFiles final : public FileLayer {
 public:
  explicit FaultyFiles(FileLayer& inner) : inner_(inner) {}

  // The nth call of op (counting from 1 since the last ResetCounts) fails with status, without
  // reaching the wrapped layer; with fromThenOn, every later call of op fails too. A failing
  // Close still closes the wrapped file (as close(2) frees the descriptor) and then reports the
  // status. A failing ReadByte or Read moves nothing.
  void FailCall(FileOp op, long nth, int status, bool fromThenOn = false);
  // The nth Write moves at most maxBytes bytes (really written through the wrapped layer) and
  // reports status 0, as a full disk does; with fromThenOn, every later Write too.
  void ShortWrite(long nth, std::int64_t maxBytes, bool fromThenOn = false);
  // The nth Read delivers at most maxBytes bytes (status 0), as at the end of a file that
  // shrank; with fromThenOn, every later Read too.
  void ShortRead(long nth, std::int64_t maxBytes, bool fromThenOn = false);
  // A disk that fills up: no write carries a file past capacity bytes; a write that would is cut
  // there and reports status 0, as a full disk does (one at capacity moves nothing).
  void FillAt(std::int64_t capacity) { capacity_ = capacity; }
  // A destination that cannot be written from the 0-based offset on: a write that reaches it
  // writes the bytes before it and reports status 0, as the host layer reports a failure after
  // some bytes went out; one that starts there fails with EIO.
  void FailWritesFrom(std::int64_t offset) { failWritesFrom_ = offset; }
  // A byte that cannot be read, at the 0-based offset: a read that reaches it delivers the bytes
  // before it, and one that starts at it fails with EIO, as a bad sector does.
  void BadByte(std::int64_t offset) { badByte_ = offset; }
  // The nth call of op first runs action: a change to the host's files at that moment, as another
  // program would make it; the call itself then goes on as usual.
  void OnCall(FileOp op, long nth, std::function<void()> action);
  void ClearFaults() { faults_.clear(); }

  // A bad spot of the medium at position, as every read meets it, through a handle or shared
  // reads: a read that starts there fails with status and moves nothing, one that reaches it
  // from before delivers the bytes in front of it (a short read, as the kernel gives).
  void FailReadsAt(std::int64_t position, int status) { badSpots_.push_back({position, status}); }
  // The shared reads report [from, to) as a hole, besides the holes the wrapped layer reports;
  // the test has written zeros there. Set before the reads are shared.
  void FakeHole(std::int64_t from, std::int64_t to) { holes_.push_back({from, to}); }
  // The shared reads' first calls of InMemory (all of them with -1) answer that nothing stands in
  // memory, and so does every ReadCachedAt meanwhile: the file looks cold to the search, and
  // cached from then on.
  void LooksColdFor(long calls) { coldFor_ = calls; }
  // The shared reads' OpenDirect answers status (a file system that refuses reads past the page
  // cache: EINVAL) without reaching the wrapped layer; 0 lets it through again.
  void RefuseDirect(int status) { directRefusal_ = status; }
  // Reads past the page cache asked for, and of those opened.
  long DirectReadsAsked() const { return directAsked_.load(); }
  long DirectReadsMade() const { return directMade_.load(); }
  // Bytes the shared reads delivered from inside the faked holes, read cached or not.
  std::int64_t BytesReadInHoles() const { return bytesInHoles_.load(); }
  // Shared reads made and not yet destroyed: none once whatever used them has stopped.
  int SharedReadsAlive() const { return sharedAlive_.load(); }
  long SharedReadsMade() const { return sharedMade_.load(); }
  // Of those alive or gone, how many were opened anew from others (OpenAnother).
  long SharedReadsReopened() const { return sharedReopened_.load(); }

  long Calls(FileOp op) const { return calls_[static_cast<int>(op)]; }
  long TotalCalls() const;
  // How many calls had a fault applied.
  long FaultsApplied() const { return applied_; }
  void ResetCounts();

  void NoteTypedName(std::string_view typed) override;
  ShortText TypedSpelling(const ShortText& name) override { return inner_.TypedSpelling(name); }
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
  // Counted and failed as any call; a disk that fills (FillAt) or a destination that cannot be
  // written (FailWritesFrom) refuses what would reach that byte with ENOSPC or EIO.
  [[nodiscard]] int Allocate(FileHandle handle, std::int64_t count) override;
  // The same for the room set aside ahead of writes; refused, it reserves nothing.
  [[nodiscard]] int Reserve(FileHandle handle, std::int64_t count) override;
  [[nodiscard]] int Lock(FileHandle handle, int waitMilliseconds) override;
  [[nodiscard]] int Unlock(FileHandle handle) override;
  [[nodiscard]] int NextData(FileHandle handle, std::int64_t from, std::int64_t& at) override;
  [[nodiscard]] int NextHole(FileHandle handle, std::int64_t from, std::int64_t& at) override;
  [[nodiscard]] int GrowTo(FileHandle handle, std::int64_t size) override;
  [[nodiscard]] int AppendWrites(FileHandle handle, bool appending) override {
    return inner_.AppendWrites(handle, appending);
  }
  [[nodiscard]] int FindWrittenData(FileHandle handle, std::int64_t from, std::int64_t count,
                                    bool& found) override {
    return inner_.FindWrittenData(handle, from, count, found);
  }
  [[nodiscard]] int ShareReads(FileHandle handle, std::unique_ptr<SharedReads>& reads) override;
  [[nodiscard]] int FindFirst(const ShortText& name, FoundEntry& entry) override;
  [[nodiscard]] int Identify(const ShortText& name, FileIdentity& identity) override;
  [[nodiscard]] int FindHostDirectory(std::string_view hostPath) override;
  [[nodiscard]] int CurrentDirectory(ShortText& path) override;
  [[nodiscard]] int ChangeDirectory(const ShortText& path) override;
  [[nodiscard]] int MakeDirectory(const ShortText& path) override;

 private:
  struct Fault {
    FileOp op;
    long nth;
    bool fromThenOn;
    int status;             // for a short transfer: 0
    std::int64_t maxBytes;  // for a short transfer; -1 otherwise
  };
  // Counts the call and returns the fault that applies to it, or nullptr.
  const Fault* Count(FileOp op);
  // What a disk that fills, or a destination that cannot be written, answers a request for room
  // for count bytes from where the file stands: ENOSPC, EIO, or 0 when the room is there.
  int RoomRefused(FileHandle handle, std::int64_t count);

  struct Action {
    FileOp op;
    long nth;
    std::function<void()> action;
  };

  class Shared;
  struct BadSpot {
    std::int64_t position;
    int status;
  };
  // A read of [from, from + count) that meets a bad spot: the status of one at from, else 0 with
  // count cut back to the first one in the stretch.
  int BadSpotIn(std::int64_t from, std::int64_t& count) const;

  FileLayer& inner_;
  std::vector<Action> actions_;
  std::int64_t capacity_ = -1;
  std::int64_t failWritesFrom_ = -1;
  std::int64_t badByte_ = -1;
  // Set before a run; only read while its threads read.
  std::vector<BadSpot> badSpots_;
  std::vector<std::pair<std::int64_t, std::int64_t>> holes_;
  std::atomic<std::int64_t> bytesInHoles_{0};
  std::atomic<long> coldFor_{0};
  // Whether this question about memory is answered as cold (counting it).
  bool AnswerCold() {
    for (long left = coldFor_.load();;) {
      if (left == 0) return false;
      if (left < 0 || coldFor_.compare_exchange_weak(left, left - 1)) return true;
    }
  }
  std::atomic<int> directRefusal_{0};
  std::atomic<long> directAsked_{0};
  std::atomic<long> directMade_{0};
  std::atomic<int> sharedAlive_{0};
  std::atomic<long> sharedMade_{0};
  std::atomic<long> sharedReopened_{0};
  std::array<long, kFileOpCount> calls_{};
  std::vector<Fault> faults_;
  long applied_ = 0;
};

}  // namespace vorn::test
