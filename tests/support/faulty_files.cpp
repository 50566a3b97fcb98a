/*
 * Injects faults between a caller and a wrapped file layer. A call through a handle is numbered by
 * Count, which runs the actions due and picks the scripted fault; without one, the call goes on to
 * the wrapped layer, reads and writes first being cut or refused by the simulated bad spots and
 * limits. ShareReads hands out a second path, Shared, which skips Count and applies only bad
 * spots, faked holes, coldness and refusals, keeping its tallies in atomics of the owner. The
 * per-kind counts are plain integers, so calls through handles must not run concurrently.
 */
#include "support/faulty_files.h"

#include <cerrno>
#include <numeric>
#include <utility>

namespace vorn::test {

// Indexed by the enum's value, so the names must stand in the order of FileOp. A name left out
// would shift those after it and leave the last one empty; one too many does not compile.
std::string_view FileOpName(FileOp op) {
  static constexpr std::array<std::string_view, kFileOpCount> kNames = {
      "NoteTypedName",
      "Open",
      "OpenOrCreate",
      "Seek",
      "ReadByte",
      "Read",
      "Write",
      "Size",
      "Position",
      "Truncate",
      "Close",
      "IdentifyOpen",
      "Allocate",
      "Reserve",
      "Lock",
      "Unlock",
      "NextData",
      "NextHole",
      "GrowTo",
      "FindFirst",
      "Identify",
      "CurrentDirectory",
      "ChangeDirectory",
      "MakeDirectory",
      "FindHostDirectory",
  };
  return kNames[static_cast<int>(op)];
}

void FaultyFiles::FailCall(FileOp op, long nth, int status, bool fromThenOn) {
  // The -1 marks an outright failure: Read and Write tell it by this from a short transfer, whose
  // maxBytes is 0 or more.
  faults_.push_back({op, nth, fromThenOn, status, -1});
}

void FaultyFiles::ShortWrite(long nth, std::int64_t maxBytes, bool fromThenOn) {
  faults_.push_back({FileOp::kWrite, nth, fromThenOn, 0, maxBytes});
}

void FaultyFiles::ShortRead(long nth, std::int64_t maxBytes, bool fromThenOn) {
  faults_.push_back({FileOp::kRead, nth, fromThenOn, 0, maxBytes});
}

void FaultyFiles::OnCall(FileOp op, long nth, std::function<void()> action) {
  actions_.push_back({op, nth, std::move(action)});
}

long FaultyFiles::TotalCalls() const {
  return std::accumulate(calls_.begin(), calls_.end(), 0L);
}

// Faults and actions stay in place and count from 1 again, so one that has already struck can
// strike once more.
void FaultyFiles::ResetCounts() {
  calls_.fill(0);
  applied_ = 0;
}

// The number is fixed first, then the actions run, then the faults are searched, so a fault added
// by an action can hit the very call that triggered it. The first match in the order added wins:
// with nth 3, call 3 matches, and calls 4, 5 and on only with fromThenOn. The pointer leads into
// faults_ and holds only until that list changes.
const FaultyFiles::Fault* FaultyFiles::Count(FileOp op) {
  long call = ++calls_[static_cast<int>(op)];
  for (const Action& action : actions_) {
    // Runs while actions_ is being walked, so an action must not call OnCall, which could move the
    // list's storage.
    if (action.op == op && action.nth == call) action.action();
  }
  for (const Fault& fault : faults_) {
    if (fault.op == op && (call == fault.nth || (fault.fromThenOn && call > fault.nth))) {
      ++applied_;
      return &fault;
    }
  }
  return nullptr;
}

void FaultyFiles::NoteTypedName(std::string_view typed) {
  // There is no status to return, so a fault found here is dropped and the name still goes
  // through.
  Count(FileOp::kNoteTypedName);
  inner_.NoteTypedName(typed);
}

// Not calls of their own: they only tell the wrapped layer how long it may keep its answers, so
// that runs through this layer look the host up as the program does.
void FaultyFiles::BeginOperation() {
  inner_.BeginOperation();
}

void FaultyFiles::EndOperation() {
  inner_.EndOperation();
}

int FaultyFiles::Open(const ShortText& name, OpenMode mode, FileHandle& handle) {
  if (const Fault* fault = Count(FileOp::kOpen)) {
    // A failed open leaves a default handle, so the caller cannot go on with an earlier one.
    handle = FileHandle{};
    return fault->status;
  }
  return inner_.Open(name, mode, handle);
}

int FaultyFiles::OpenOrCreate(const ShortText& name, FileHandle& handle) {
  if (const Fault* fault = Count(FileOp::kOpenOrCreate)) {
    handle = FileHandle{};
    return fault->status;
  }
  return inner_.OpenOrCreate(name, handle);
}

int FaultyFiles::Seek(FileHandle handle, std::int64_t offset) {
  if (const Fault* fault = Count(FileOp::kSeek)) return fault->status;
  return inner_.Seek(handle, offset);
}

// The spots may be in any order, since each one ahead can only shorten the stretch. From 100 with
// count 50, spots at 120 and 110 cut count to 20 and then to 10. A cut never reaches 0, so a spot
// exactly at from is still found after one. An empty read meets no spot.
int FaultyFiles::BadSpotIn(std::int64_t from, std::int64_t& count) const {
  for (const BadSpot& spot : badSpots_) {
    if (spot.position == from && count > 0) return spot.status;
    if (spot.position > from && spot.position - from < count) count = spot.position - from;
  }
  return 0;
}

int FaultyFiles::ReadByte(FileHandle handle, std::uint8_t& byte) {
  if (const Fault* fault = Count(FileOp::kReadByte)) return fault->status;
  std::int64_t at = 0;
  std::int64_t one = 1;
  // The position is asked of the wrapped layer directly, so it does not add to the count of
  // Position calls.
  if (!badSpots_.empty() && inner_.Position(handle, at) == 0) {
    // One byte cannot be cut shorter, so only a spot exactly at the position matters.
    if (int status = BadSpotIn(at, one); status != 0) return status;
  }
  return inner_.ReadByte(handle, byte);
}

// The bad spots come first and may shorten count; a scripted fault then works on what is left, and
// the bad byte is looked at only when no fault applies.
int FaultyFiles::Read(FileHandle handle, void* buffer, std::int64_t count, std::int64_t& moved) {
  std::int64_t at = 0;
  if (!badSpots_.empty() && inner_.Position(handle, at) == 0) {
    if (int status = BadSpotIn(at, count); status != 0) {
      // Returning here skips the count below, so the call is counted now to keep the numbering
      // whole. The bad spot's status stands even if a scripted fault falls on this call.
      Count(FileOp::kRead);
      moved = 0;
      return status;
    }
  }
  if (const Fault* fault = Count(FileOp::kRead)) {
    moved = 0;
    if (fault->maxBytes < 0) return fault->status;
    std::int64_t allowed = count < fault->maxBytes ? count : fault->maxBytes;
    // With nothing allowed, the answer is success with no bytes moved, as at the end of a file.
    return allowed == 0 ? 0 : inner_.Read(handle, buffer, allowed, moved);
  }
  std::int64_t position = 0;
  // With the bad byte at 1000, a read of 200 from 900 is cut to 100, and the next, starting at
  // 1000, gets EIO. A read of exactly 100 from 900 ends just before it and passes unchanged.
  if (badByte_ >= 0 && count > 0 && inner_.Position(handle, position) == 0 &&
      position <= badByte_ && badByte_ - position < count) {
    moved = 0;
    if (position == badByte_) return EIO;
    count = badByte_ - position;
  }
  return inner_.Read(handle, buffer, count, moved);
}

int FaultyFiles::Write(FileHandle handle, const void* buffer, std::int64_t count,
                       std::int64_t& moved) {
  if (const Fault* fault = Count(FileOp::kWrite)) {
    if (fault->maxBytes < 0) {
      moved = 0;
      return fault->status;
    }
    std::int64_t allowed = count < fault->maxBytes ? count : fault->maxBytes;
    moved = 0;
    if (allowed == 0) return 0;
    return inner_.Write(handle, buffer, allowed, moved);
  }
  std::int64_t position = 0;
  // With a capacity of 1000, a write of 200 at 900 moves 100, and the next, at 1000, moves none
  // and still reports 0.
  if (capacity_ >= 0 && inner_.Position(handle, position) == 0 && count > capacity_ - position) {
    moved = 0;
    if (position >= capacity_) return 0;
    count = capacity_ - position;
  }
  // Works on the count the capacity may already have cut, so the nearer limit decides. At a
  // position past both limits the capacity has answered first, with status 0.
  if (failWritesFrom_ >= 0 && inner_.Position(handle, position) == 0 &&
      count > failWritesFrom_ - position) {
    moved = 0;
    if (position >= failWritesFrom_) return EIO;
    count = failWritesFrom_ - position;
  }
  return inner_.Write(handle, buffer, count, moved);
}

int FaultyFiles::Size(FileHandle handle, std::int64_t& size) {
  if (const Fault* fault = Count(FileOp::kSize)) return fault->status;
  return inner_.Size(handle, size);
}

int FaultyFiles::Position(FileHandle handle, std::int64_t& position) {
  if (const Fault* fault = Count(FileOp::kPosition)) return fault->status;
  return inner_.Position(handle, position);
}

int FaultyFiles::Truncate(FileHandle handle) {
  if (const Fault* fault = Count(FileOp::kTruncate)) return fault->status;
  return inner_.Truncate(handle);
}

int FaultyFiles::Close(FileHandle handle) {
  const Fault* fault = Count(FileOp::kClose);
  // Closed whatever the fault says, so an injected failure leaks no handle; the fault's status
  // then replaces the real one.
  int status = inner_.Close(handle);
  return fault ? fault->status : status;
}

int FaultyFiles::IdentifyOpen(FileHandle handle, FileIdentity& identity) {
  if (const Fault* fault = Count(FileOp::kIdentifyOpen)) return fault->status;
  return inner_.IdentifyOpen(handle, identity);
}

// Unlike a write, a request that goes too far is refused whole, not cut: at 900 with a capacity of
// 1000, 100 bytes fit and 101 give ENOSPC. When both limits refuse, ENOSPC wins. A position that
// cannot be learned counts as EIO.
int FaultyFiles::RoomRefused(FileHandle handle, std::int64_t count) {
  std::int64_t position = 0;
  if (capacity_ >= 0 || failWritesFrom_ >= 0) {
    if (inner_.Position(handle, position) != 0) return EIO;
    if (capacity_ >= 0 && count > capacity_ - position) return ENOSPC;
    if (failWritesFrom_ >= 0 && count > failWritesFrom_ - position) return EIO;
  }
  return 0;
}

int FaultyFiles::Allocate(FileHandle handle, std::int64_t count) {
  if (const Fault* fault = Count(FileOp::kAllocate)) return fault->status;
  // Asked before the wrapped layer is reached, so a refusal leaves the file as it was.
  if (int refused = RoomRefused(handle, count); refused != 0) return refused;
  return inner_.Allocate(handle, count);
}

int FaultyFiles::Reserve(FileHandle handle, std::int64_t count) {
  if (const Fault* fault = Count(FileOp::kReserve)) return fault->status;
  if (int refused = RoomRefused(handle, count); refused != 0) return refused;
  return inner_.Reserve(handle, count);
}

int FaultyFiles::Lock(FileHandle handle, int waitMilliseconds) {
  // An injected failure returns at once, without spending waitMilliseconds.
  if (const Fault* fault = Count(FileOp::kLock)) return fault->status;
  return inner_.Lock(handle, waitMilliseconds);
}

int FaultyFiles::Unlock(FileHandle handle) {
  if (const Fault* fault = Count(FileOp::kUnlock)) return fault->status;
  return inner_.Unlock(handle);
}

// Knows nothing of the faked holes, which show only through shared reads.
int FaultyFiles::NextData(FileHandle handle, std::int64_t from, std::int64_t& at) {
  if (const Fault* fault = Count(FileOp::kNextData)) return fault->status;
  return inner_.NextData(handle, from, at);
}

int FaultyFiles::NextHole(FileHandle handle, std::int64_t from, std::int64_t& at) {
  if (const Fault* fault = Count(FileOp::kNextHole)) return fault->status;
  return inner_.NextHole(handle, from, at);
}

int FaultyFiles::GrowTo(FileHandle handle, std::int64_t size) {
  if (const Fault* fault = Count(FileOp::kGrowTo)) return fault->status;
  return inner_.GrowTo(handle, size);
}

int FaultyFiles::FindFirst(const ShortText& name, FoundEntry& entry) {
  if (const Fault* fault = Count(FileOp::kFindFirst)) return fault->status;
  return inner_.FindFirst(name, entry);
}

int FaultyFiles::Identify(const ShortText& name, FileIdentity& identity) {
  if (const Fault* fault = Count(FileOp::kIdentify)) return fault->status;
  return inner_.Identify(name, identity);
}

int FaultyFiles::CurrentDirectory(ShortText& path) {
  if (const Fault* fault = Count(FileOp::kCurrentDirectory)) return fault->status;
  return inner_.CurrentDirectory(path);
}

int FaultyFiles::ChangeDirectory(const ShortText& path) {
  if (const Fault* fault = Count(FileOp::kChangeDirectory)) return fault->status;
  return inner_.ChangeDirectory(path);
}

int FaultyFiles::FindHostDirectory(std::string_view hostPath) {
  if (const Fault* fault = Count(FileOp::kFindHostDirectory)) return fault->status;
  return inner_.FindHostDirectory(hostPath);
}

int FaultyFiles::MakeDirectory(const ShortText& path) {
  if (const Fault* fault = Count(FileOp::kMakeDirectory)) return fault->status;
  return inner_.MakeDirectory(path);
}

// Shared reads of the wrapped layer with the bad spots and the faked holes applied. Called from
// several threads at once: only the atomic counters change.
class FaultyFiles::Shared final : public SharedReads {
 public:
  // Keeps a reference to the owner, which must outlive these reads: even the destructor writes to
  // it. A given instance counts as made or as reopened, never both.
  Shared(FaultyFiles& owner, std::unique_ptr<SharedReads> inner, bool reopened = false)
      : owner_(owner), inner_(std::move(inner)) {
    ++owner_.sharedAlive_;
    ++(reopened ? owner_.sharedReopened_ : owner_.sharedMade_);
  }
  ~Shared() override { --owner_.sharedAlive_; }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  int ReadAt(std::int64_t offset, void* buffer, std::int64_t count, std::int64_t& moved) override {
    moved = 0;
    if (int status = owner_.BadSpotIn(offset, count); status != 0) return status;
    const int status = inner_->ReadAt(offset, buffer, count, moved);
    // Goes by the bytes moved, not the status, so those delivered before a failure count too.
    CountInHoles(offset, moved);
    return status;
  }
  // A bad spot fails it as it fails any read.
  int ReadCachedAt(std::int64_t offset, void* buffer, std::int64_t count,
                   std::int64_t& moved) override {
    moved = 0;
    if (int status = owner_.BadSpotIn(offset, count); status != 0) return status;
    // Only looks at the setting; InMemory is what uses it up. The bad spot was tested first, so
    // its status wins over EAGAIN.
    if (owner_.coldFor_.load() != 0) return EAGAIN;
    const int status = inner_->ReadCachedAt(offset, buffer, count, moved);
    CountInHoles(offset, moved);
    return status;
  }
  int InMemory(std::int64_t offset, std::int64_t count, bool& whole) override {
    whole = false;
    if (owner_.AnswerCold()) return 0;
    return inner_->InMemory(offset, count, whole);
  }
  // The nearest edge of the wrapped layer's own holes and of the faked ones.
  int NextData(std::int64_t from, std::int64_t& at) override {
    // Leaving a faked hole may land in a real one or in a faked one earlier in the list, so the
    // wrapped layer is asked again from the new place until nothing moves. With faked holes [0,
    // 100) and [100, 200), a search from 0 in plain data ends at 200.
    for (;;) {
      if (int status = inner_->NextData(from, at); status != 0) return status;
      const std::int64_t found = at;
      for (const auto& [lo, hi] : owner_.holes_) {
        if (at >= lo && at < hi) at = hi;
      }
      if (at == found) return 0;
      from = at;
    }
  }
  int NextHole(std::int64_t from, std::int64_t& at) override {
    if (int status = inner_->NextHole(from, at); status != 0) return status;
    for (const auto& [lo, hi] : owner_.holes_) {
      // A faked hole counts if it ends after from and starts before the best answer so far. With a
      // real hole at 5000 and a faked [1000, 2000), from 0 gives 1000, from 1500 gives 1500
      // itself, and from 2000 gives 5000.
      if (hi > from && lo < at) at = lo > from ? lo : from;
    }
    return 0;
  }
  // With the same faults and holes as these.
  int OpenAnother(std::unique_ptr<SharedReads>& reads) override {
    reads.reset();
    std::unique_ptr<SharedReads> inner;
    if (int status = inner_->OpenAnother(inner); status != 0) return status;
    reads = std::make_unique<Shared>(owner_, std::move(inner), true);
    return 0;
  }
  int OpenDirect(std::unique_ptr<SharedReads>& reads, std::int64_t& alignment) override {
    reads.reset();
    alignment = 0;
    // Counted before the refusal, so refused requests show as asked but not as made.
    ++owner_.directAsked_;
    if (const int refusal = owner_.directRefusal_.load(); refusal != 0) return refusal;
    std::unique_ptr<SharedReads> inner;
    if (int status = inner_->OpenDirect(inner, alignment); status != 0) return status;
    // Passing true means direct reads add to SharedReadsReopened as well as to DirectReadsMade.
    reads = std::make_unique<Shared>(owner_, std::move(inner), true);
    ++owner_.directMade_;
    return 0;
  }

 private:
  // Adds the overlap of [offset, offset + moved) with each faked hole: 1000 bytes from 1500
  // against [1000, 2000) add 500. Faked holes that overlap one another count the shared bytes
  // twice.
  void CountInHoles(std::int64_t offset, std::int64_t moved) {
    for (const auto& [from, to] : owner_.holes_) {
      const std::int64_t lo = from > offset ? from : offset;
      const std::int64_t hi = to < offset + moved ? to : offset + moved;
      if (lo < hi) owner_.bytesInHoles_ += hi - lo;
    }
  }

  FaultyFiles& owner_;
  std::unique_ptr<SharedReads> inner_;
};

// Has no FileOp, so it is neither counted nor open to FailCall. If the wrapped layer fails, reads
// is left untouched.
int FaultyFiles::ShareReads(FileHandle handle, std::unique_ptr<SharedReads>& reads) {
  std::unique_ptr<SharedReads> inner;
  if (int status = inner_.ShareReads(handle, inner); status != 0) return status;
  reads = std::make_unique<Shared>(*this, std::move(inner));
  return 0;
}

}  // namespace vorn::test
