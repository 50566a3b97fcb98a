// The copy engine's own steps, behind RunCopyRequest: the forward and the reverse copy, the
// engine's reporter and key poll, and the pieces both copies share. No other room calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "copy/copy.h"
#include "platform/files.h"

namespace vorn {

inline constexpr std::int64_t kForwardBlockSize = 4096;
inline constexpr std::int64_t kReverseBlockSize = 2048;
// The blocks move in transfers of up to this many bytes, a whole number of blocks in either
// direction: one read and one write per transfer, with every visible effect of the blocks kept.
// A transfer that stays in the processor's cache between its read and its write costs less than
// a larger one: 128 MiB took 0.65 x the time they took in transfers of 1 MiB.
inline constexpr std::int64_t kCopyTransferSize = std::int64_t{128} * 1024;
static_assert(kCopyTransferSize % kForwardBlockSize == 0 &&
              kCopyTransferSize % kReverseBlockSize == 0);
// Forwards, room on the disk is set aside first for a whole transfer; for a shorter one it costs
// more than it saves.
inline constexpr std::int64_t kReserveFrom = kCopyTransferSize;
// The room is set aside for up to this many bytes of the source's data at a time, so that a copy
// asks once for many transfers (asked once per transfer, it took 1.2 ms of the 8 that a
// sparse range's 20 MiB of data took to copy), and a copy that ends early leaves at most this much
// room past the destination's end.
inline constexpr std::int64_t kReserveAhead = std::int64_t{2} * 1024 * 1024;
// Ranges of at least this many bytes ask where the source's holes lie: below it a hole could spare
// little, and the questions would cost every short copy two more calls.
inline constexpr std::int64_t kHoleSearchFrom = std::int64_t{64} * 1024;
// Waiting for another writer's lock, the keys are looked at this often.
inline constexpr int kLockWaitMilliseconds = 40;

// The copy engine's failures; the numbers are the messages' own and never change.
enum class CopyFailureCode : std::uint8_t {
  kSourceRead = 8,
  kDestinationWrite = 9,
  kGenericWrite = 10,
  kDiskFull = 11,
  kUserAbort = 12,
  kSourceOpen = 14,
  kDestinationClose = 15,
  kReverseFileClose = 16,
};

// The destination a reverse copy prepared, locked and still open: the copy fills this file and
// no other, whatever its name finds meanwhile.
struct PreparedFile {
  FileHandle handle;
  std::int64_t regionBase = 0;  // where the prepared zeros begin
};

void ForwardCopy(Console& console, CopySession& session, CopyJob& job);
// With the source at hand, the zeros of the range's holes are left holes.
PreparedFile PrepareReverseFile(Console& console, CopySession& session, CopyJob& job,
                                FileHandle source = {});
void ReverseCopy(Console& console, CopySession& session, CopyJob& job);
[[noreturn]] void CopyFailure(Console& console, CopyFailureCode code);
void PollCopyAbort(Console& console);

namespace copy_steps {

// lastByte - firstByte + 1; a range too long to count is taken as running to the end.
std::int64_t RangeLength(std::int64_t firstByte, std::int64_t lastByte);
// Integer part of (done / total) * 100, quotient first.
int PercentOf(std::int64_t done, std::int64_t total);
// Moves the cursor to column on the current row and writes the percentage with its "%".
void WritePercentAt(Console& console, int column, int percent);

// Where a step reads or writes: at an offset, or where the file stands.
inline constexpr std::int64_t kWhereItStands = -1;

// Reads count bytes from the source (positioned at `at` first, unless kWhereItStands) and
// demands at least `need` of them (need <= count): fewer mean the source ended before the range.
// False when positioning or reading fails or the read falls short; moved holds what came.
[[nodiscard]] bool ReadSourceBytes(FileLayer& files, FileHandle source, std::int64_t at,
                                   std::uint8_t* into, std::int64_t count, std::int64_t need,
                                   std::int64_t& moved);

enum class ReadOutcome { kWhole, kFailed, kShort };
// The same read, telling a failure (kFailed) from a source that ended first (kShort).
[[nodiscard]] ReadOutcome ReadSourceStretch(FileLayer& files, FileHandle source, std::int64_t at,
                                            std::uint8_t* into, std::int64_t count,
                                            std::int64_t need, std::int64_t& moved);

enum class WriteOutcome { kWhole, kFailed, kShort };
// Writes count bytes to the destination (positioned at `at` first, unless kWhereItStands).
// kFailed when positioning or writing fails, kShort when fewer bytes were taken (a full disk).
[[nodiscard]] WriteOutcome WriteDestinationBytes(FileLayer& files, FileHandle destination,
                                                 std::int64_t at, const std::uint8_t* from,
                                                 std::int64_t count, std::int64_t& moved);

// The source as opened for the copy must be the file the search holds open: one that cannot be
// identified, or another file now under its name (renamed over, a link swapped), is failure 8.
void CheckSourceIsSearched(Console& console, const CopyJob& job, const HeldFile& source);
// The same, asked of the source's name before the source is opened (the reverse copy prepares
// the destination first); a name that finds nothing is left to the open, which reports it.
void CheckSourceNameIsSearched(Console& console, FileLayer& files, const CopyJob& job);
// An opened destination that is a protected file, or that cannot be identified, ends the run
// with fatal error 16; nothing in it has changed yet.
void RefuseProtectedDestination(Console& console, const CopyJob& job, const HeldFile& destination);

// Writes count bytes where the destination stands as blocks of blockSize written one after the
// other would leave them, in as few calls as the destination allows. kWhole; or kFailed when the
// block that begins at moved (a whole number of blocks) would fail outright; or kShort when a
// block would be written short (a full disk), moved being where it stopped.
[[nodiscard]] WriteOutcome WriteAsBlocks(FileLayer& files, FileHandle destination,
                                         const std::uint8_t* from, std::int64_t count,
                                         std::int64_t blockSize, std::int64_t& moved);

// The memory of one transfer, on a page boundary of its own: the kernel copies a read into a
// buffer that begins off a page boundary several times slower (a heap block of 128 KiB begins 16
// bytes past one; its reads of cached data took 4 x the time of the same reads into a page).
inline constexpr std::size_t kTransferAlignment = 4096;
struct TransferRelease {
  void operator()(std::uint8_t* bytes) const {
    ::operator delete[](bytes, std::align_val_t{kTransferAlignment});
  }
};
using TransferBytes = std::unique_ptr<std::uint8_t[], TransferRelease>;
// A buffer for one transfer of up to `bytes` (at most kCopyTransferSize, at least one block).
TransferBytes TransferBuffer(std::int64_t bytes);
// kCopyTransferSize zero bytes, for the preparation of a backward copy.
const std::uint8_t* ZeroTransfer();

// The source for this copy: the held one while its name still finds it, else the file the name
// finds now, opened for reading alone (failure 14) and held from then on once it proves to be the
// searched file (failure 8 otherwise).
FileHandle HeldSource(Console& console, CopySession& session, const CopyJob& job);

// The same source, when it opens and proves to be the searched file; otherwise no handle, and
// nothing reported: HeldSource then opens it again and reports what fails.
FileHandle SourceIfItOpens(Console& console, CopySession& session, const CopyJob& job);

// The destination for this copy, locked against the other writers that lock (waiting for them
// with the keys looked at) and standing where the copy begins: with /A its end as it now stands,
// also when this copy created it (size is that end; failing to size or position it is
// kGenericWrite), otherwise emptied (size 0). The held destination while its name still finds it;
// else the file the name finds now, opened as a first copy opens it: with appendCopy the existing
// file, or, when there is none (appendCopy is then cleared), a file created afresh, refused when it
// is a protected file. A destination that exists but cannot be opened for appending is never
// emptied: kGenericWrite.
FileHandle TakeDestination(Console& console, CopySession& session, CopyJob& job,
                           std::int64_t& size);
// Gives the destination's lock back once its copy is whole.
void ReleaseDestination(FileLayer& files, FileHandle destination);

// Where the holes of a source range lie, asked of the file as the copy goes: a stretch of whole
// blocks in a hole is passed over, its bytes being zeros that the destination can keep as a hole.
class SourceHoles {
 public:
  // Holes are looked for only in a range long enough to hold one worth passing over.
  SourceHoles(FileLayer& files, FileHandle source, std::int64_t byteCount, bool backwards)
      : files_(files),
        source_(source),
        enabled_(byteCount >= kHoleSearchFrom),
        backwards_(backwards) {}
  // Of the source's 0-based stretch [at, end): how many bytes from at lie in a hole (0 when data
  // stands there), and where the data that follows them ends (end at most).
  void Look(std::int64_t at, std::int64_t end, std::int64_t& holeBytes, std::int64_t& dataEnd);

 private:
  FileLayer& files_;
  FileHandle source_;
  bool enabled_;
  bool backwards_;
  // What was asked last: from askedFrom_ a hole up to dataFrom_, then data up to holeFrom_.
  std::int64_t askedFrom_ = 0;
  std::int64_t dataFrom_ = 0;
  std::int64_t holeFrom_ = -1;
};

// The source line, the destination line and the progress line (without its line end). Returns
// the column just after the progress line, where the percentages go.
int WriteCopyHeader(Console& console, const CopyJob& job, std::int64_t byteCount);
// "fatto." over the percentage, and the closing line.
void WriteCopyDone(Console& console, int progressColumn);

}  // namespace copy_steps
}  // namespace vorn
