#include "copy/copy_steps.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string_view>

#include "console/console.h"
#include "platform/by_name.h"
#include "run/fatal.h"
#include "util/format.h"
#include "util/names.h"
#include "util/paths.h"

namespace vorn::copy_steps {

using namespace std::string_view_literals;

namespace {
constexpr std::uint8_t kNameWidth = 60;
}

// Both ends are included, so 101 to 150 is 50 bytes. A length beyond the signed 64-bit range is
// capped at its maximum instead of wrapping.
std::int64_t RangeLength(std::int64_t firstByte, std::int64_t lastByte) {
  std::int64_t length = 0;
  if (__builtin_sub_overflow(lastByte, firstByte, &length) ||
      __builtin_add_overflow(length, 1, &length)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return length;
}

// Dividing as doubles avoids the overflow that done * 100 could meet in integers. The result is
// cut, not rounded: 999 of 1000 shows 99, so 100 is not announced early. The total must not be
// zero, since the quotient would then have no int value.
int PercentOf(std::int64_t done, std::int64_t total) {
  double quotient = static_cast<double>(done) / static_cast<double>(total);
  return static_cast<int>(std::trunc(quotient * 100.0));
}

// Nothing is erased first, so a shorter number would leave the tail of a longer one standing;
// percentages written at one column should not lose digits.
void WritePercentAt(Console& console, int column, int percent) {
  console.MoveTo(column, console.Row());
  console.WriteNumber(percent);
  console.WriteChar('%');
}

// Asks for count bytes but is content with need: with count 1000 and need 600, 700 bytes are
// kWhole and 500 are kShort. On kShort the bytes counted in moved are still in the buffer. With
// kWhereItStands no seek is made and the read goes on from the handle's position.
ReadOutcome ReadSourceStretch(FileLayer& files, FileHandle source, std::int64_t at,
                              std::uint8_t* into, std::int64_t count, std::int64_t need,
                              std::int64_t& moved) {
  moved = 0;
  if (at != kWhereItStands && files.Seek(source, at) != 0) return ReadOutcome::kFailed;
  if (files.Read(source, into, count, moved) != 0) return ReadOutcome::kFailed;
  return moved >= need ? ReadOutcome::kWhole : ReadOutcome::kShort;
}

// For callers that treat an error and a shortfall alike: both give false.
bool ReadSourceBytes(FileLayer& files, FileHandle source, std::int64_t at, std::uint8_t* into,
                     std::int64_t count, std::int64_t need, std::int64_t& moved) {
  return ReadSourceStretch(files, source, at, into, count, need, moved) == ReadOutcome::kWhole;
}

WriteOutcome WriteAsBlocks(FileLayer& files, FileHandle destination, const std::uint8_t* from,
                           std::int64_t count, std::int64_t blockSize, std::int64_t& moved) {
  moved = 0;
  // With blocks of 4096 and 10000 bytes to write, a stop after 8192 leads to another write for the
  // remaining 1808, while a stop after 5000 is returned at once as kShort. Each further round
  // needs put > 0, so the loop ends.
  for (;;) {
    std::int64_t put = 0;
    const WriteOutcome outcome =
        WriteDestinationBytes(files, destination, kWhereItStands, from + moved, count - moved, put);
    moved += put;
    // Stopped after some bytes just at a block's start, the write has not met that block yet: the
    // block's own write tells a failure from a full disk, as it would alone.
    if (outcome != WriteOutcome::kShort || put == 0 || moved % blockSize != 0) return outcome;
  }
}

TransferBytes TransferBuffer(std::int64_t bytes) {
  const std::int64_t size = std::clamp(bytes, kForwardBlockSize, kCopyTransferSize);
  return TransferBytes(static_cast<std::uint8_t*>(
      ::operator new[](static_cast<std::size_t>(size), std::align_val_t{kTransferAlignment})));
}

const std::uint8_t* ZeroTransfer() {
  static const TransferBytes zeros = [] {
    TransferBytes bytes = TransferBuffer(kCopyTransferSize);
    std::fill_n(bytes.get(), kCopyTransferSize, std::uint8_t{0});
    return bytes;
  }();
  return zeros.get();
}

void CheckSourceIsSearched(Console& console, const CopyJob& job, const HeldFile& source) {
  if (!job.protectedFiles.searched) return;
  if (!source.identified || source.identity != *job.protectedFiles.searched) {
    CopyFailure(console, CopyFailureCode::kSourceRead);
  }
}

// Unlike the check on the handle, this one lets a name pass when it cannot be identified, for
// example because no such file exists.
void CheckSourceNameIsSearched(Console& console, FileLayer& files, const CopyJob& job) {
  if (!job.protectedFiles.searched) return;
  FileIdentity identity;
  if (files.Identify(job.sourceName, identity) == 0 && identity != *job.protectedFiles.searched) {
    CopyFailure(console, CopyFailureCode::kSourceRead);
  }
}

void RefuseProtectedDestination(Console& console, const CopyJob& job, const HeldFile& destination) {
  const ProtectedFiles& kept = job.protectedFiles;
  if (!kept.searched && !kept.infile) return;
  if (!destination.identified || destination.identity == kept.searched ||
      destination.identity == kept.infile) {
    FatalError(console, RunSettings{}, ShortText(), FatalCode::kSameFile);
  }
}

WriteOutcome WriteDestinationBytes(FileLayer& files, FileHandle destination, std::int64_t at,
                                   const std::uint8_t* from, std::int64_t count,
                                   std::int64_t& moved) {
  moved = 0;
  if (at != kWhereItStands && files.Seek(destination, at) != 0) return WriteOutcome::kFailed;
  if (files.Write(destination, from, count, moved) != 0) return WriteOutcome::kFailed;
  // Fewer bytes than asked without an error status is kShort, the way a full disk can show itself.
  return moved == count ? WriteOutcome::kWhole : WriteOutcome::kShort;
}

namespace {

// Opens the destination to be written afresh, creating it (with its missing directories when the
// first attempt fails; a second failure is kGenericWrite). Nothing in it changes here: it is
// emptied once it is known not to be a protected file and its lock is taken.
FileHandle CreateDestination(Console& console, FileLayer& files, const CopyJob& job) {
  const ShortText& name = job.destName;
  FileHandle handle;
  if (files.OpenOrCreate(name, handle) != 0) {
    ShortText directory = DirectoryPart(name);
    if (!directory.empty() && directory.At(directory.size()) == '\\') {
      directory = directory.Sub(1, directory.size() - 1);
    }
    // Only with every directory of the path standing (made now, or by another run meanwhile) can
    // a second attempt fare better than the first.
    if (!DirectoriesStand(MakeDirectories(files, directory)) ||
        files.OpenOrCreate(name, handle) != 0) {
      CopyFailure(console, CopyFailureCode::kGenericWrite);
    }
  }
  return handle;
}

// The destination opened by its name, as a first copy opens it.
FileHandle OpenDestination(Console& console, FileLayer& files, CopyJob& job) {
  if (job.appendCopy) {
    FileHandle handle;
    int status = files.Open(job.destName, OpenMode::kReadWrite, handle);
    if (status == 0) return handle;
    // Only a destination that is not there is created in its place.
    if (status != ENOENT) CopyFailure(console, CopyFailureCode::kGenericWrite);
    job.appendCopy = false;
  }
  return CreateDestination(console, files, job);
}

// Whether name still finds the held file: one look at the name, its device and inode compared.
bool StillNamed(FileLayer& files, const HeldFile& held, const ShortText& name) {
  if (!held.handle.valid() || !held.identified || !(held.name == name)) return false;
  FileIdentity now;
  return files.Identify(name, now) == 0 && now == held.identity;
}

// Lets a held file go. A destination that cannot be closed may not hold what was copied into it:
// failure `code`; a source is only read, and its closing is looked at only where the reverse
// copy looks at it.
void LetGo(Console& console, FileLayer& files, HeldFile& held, bool reported,
           CopyFailureCode code) {
  if (!held.handle.valid()) return;
  const int status = files.Close(held.handle);
  held = HeldFile{};
  if (status != 0 && reported) CopyFailure(console, code);
}

CopyFailureCode DestinationCloseCode(const CopySession& session) {
  return session.reverse ? CopyFailureCode::kDestinationWrite : CopyFailureCode::kDestinationClose;
}

// Holds an opened file under the name that opened it; one that cannot be identified is used for
// this copy (if the guard lets it) and opened afresh by the next.
void Hold(FileLayer& files, HeldFile& held, const ShortText& name, FileHandle handle) {
  held = HeldFile{name, handle, {}, false};
  held.identified = files.IdentifyOpen(handle, held.identity) == 0;
}

// Waits for the other writers' lock; Esc ends the wait as it ends the copy.
void LockDestination(Console& console, FileLayer& files, FileHandle destination) {
  for (;;) {
    const int status = files.Lock(destination, kLockWaitMilliseconds);
    // A file system that keeps no locks is written as it was before there were any.
    if (status != EWOULDBLOCK) return;
    if (console.KeyWaiting()) PollCopyAbort(console);
  }
}

}  // namespace

FileHandle HeldSource(Console& console, CopySession& session, const CopyJob& job) {
  FileLayer& files = session.files;
  if (StillNamed(files, session.source, job.sourceName)) return session.source.handle;
  LetGo(console, files, session.source, session.reverse, CopyFailureCode::kSourceRead);
  // The source is only read: it is opened for reading alone and its attributes stay as found.
  FileHandle source;
  if (files.Open(job.sourceName, OpenMode::kReadOnly, source) != 0)
    CopyFailure(console, CopyFailureCode::kSourceOpen);
  Hold(files, session.source, job.sourceName, source);
  CheckSourceIsSearched(console, job, session.source);
  return source;
}

FileHandle SourceIfItOpens(Console& console, CopySession& session, const CopyJob& job) {
  FileLayer& files = session.files;
  if (StillNamed(files, session.source, job.sourceName)) return session.source.handle;
  FileHandle source;
  if (files.Open(job.sourceName, OpenMode::kReadOnly, source) != 0) return {};
  HeldFile opened{job.sourceName, source, {}, false};
  opened.identified = files.IdentifyOpen(source, opened.identity) == 0;
  const auto& searched = job.protectedFiles.searched;
  if (!opened.identified || (searched && opened.identity != *searched)) {
    (void)files.Close(source);
    return {};
  }
  LetGo(console, files, session.source, session.reverse, CopyFailureCode::kSourceRead);
  session.source = opened;
  return source;
}

FileHandle TakeDestination(Console& console, CopySession& session, CopyJob& job,
                           std::int64_t& size) {
  FileLayer& files = session.files;
  size = 0;
  FileHandle handle = session.destination.handle;
  if (!StillNamed(files, session.destination, job.destName)) {
    LetGo(console, files, session.destination, true, DestinationCloseCode(session));
    handle = OpenDestination(console, files, job);
    Hold(files, session.destination, job.destName, handle);
    RefuseProtectedDestination(console, job, session.destination);
  }
  LockDestination(console, files, handle);
  // Under the lock: the end as it stands now, after whatever another writer added meanwhile.
  std::int64_t current = 0;
  if (files.Size(handle, current) != 0) CopyFailure(console, CopyFailureCode::kGenericWrite);
  if (job.appendAsked) {
    if (files.Seek(handle, current) != 0) CopyFailure(console, CopyFailureCode::kGenericWrite);
    size = current;
  } else if (current > 0) {
    // Two runs without /A that found the same name missing must not both write it: the one that
    // comes second finds the other's bytes and leaves them, as an existing destination is left.
    if (session.destinationsFoundMissing) {
      RunSettings shown;
      shown.outfile = job.destName;
      FatalError(console, shown, ShortText(), FatalCode::kOutfileExists);
    }
    if (files.Seek(handle, 0) != 0 || files.Truncate(handle) != 0) {
      CopyFailure(console, CopyFailureCode::kGenericWrite);
    }
  }
  return handle;
}

void ReleaseDestination(FileLayer& files, FileHandle destination) {
  // The file's closing gives the lock back in any case; failing here holds the next writer until
  // then, and costs the copy nothing.
  (void)files.Unlock(destination);
}

void SourceHoles::Look(std::int64_t at, std::int64_t end, std::int64_t& holeBytes,
                       std::int64_t& dataEnd) {
  holeBytes = 0;
  dataEnd = end;
  if (!enabled_) return;
  // A forward copy walks on through what it last asked about (the hole before a stretch of data,
  // and the data) without asking again.
  if (!backwards_ && askedFrom_ <= at && at < holeFrom_) {
    holeBytes = std::max<std::int64_t>(0, std::min(dataFrom_, end) - at);
    dataEnd = std::min(end, holeFrom_);
    return;
  }
  // A source that cannot tell its holes is read whole, as before.
  std::int64_t data = 0;
  if (files_.NextData(source_, at, data) != 0) {
    enabled_ = false;
    return;
  }
  if (data > at) holeBytes = std::min(data, end) - at;
  if (data >= end) return;
  std::int64_t hole = 0;
  if (files_.NextHole(source_, data, hole) != 0) {
    enabled_ = false;
    return;
  }
  // At or past the source's end there is no hole: the read finds the end.
  if (hole <= data) hole = std::numeric_limits<std::int64_t>::max();
  askedFrom_ = at;
  dataFrom_ = data;
  holeFrom_ = hole;
  dataEnd = std::min(end, hole);
}

int WriteCopyHeader(Console& console, const CopyJob& job, std::int64_t byteCount) {
  console.Write("Da \""sv);
  console.Write(ShortenPathForDisplay(job.sourceName, kNameWidth));
  console.Write("\" ["sv);
  console.Write(FormatThousands(job.firstByte));
  console.Write(" *** "sv);
  console.Write(FormatThousands(job.lastByte));
  console.Write("]"sv);
  console.WriteLine();
  console.Write("In \""sv);
  console.Write(ShortenPathForDisplay(job.destName, kNameWidth));
  console.Write("\""sv);
  console.WriteLine();
  console.Write("Copia in corso di "sv);
  console.Write(FormatThousands(byteCount));
  console.Write(job.appendCopy ? " bytes in coda ... "sv : " bytes ... "sv);
  // The row is left open on purpose, so that progress can be rewritten from this column.
  return console.Column();
}

void WriteCopyDone(Console& console, int progressColumn) {
  // The message starts where the percentage stood, and its first characters cover even "100%".
  console.MoveTo(progressColumn, console.Row());
  console.Write("fatto.  "sv);
  console.WriteLine();
  console.Write("Operazione completata con successo."sv);
  console.WriteLine();
}

}  // namespace vorn::copy_steps

namespace vorn {

CopySession::~CopySession() {
  if (destination.handle.valid()) (void)files.Close(destination.handle);
  if (source.handle.valid()) (void)files.Close(source.handle);
}

void FinishCopies(Console& console, CopySession& session) {
  copy_steps::LetGo(console, session.files, session.destination, true,
                    copy_steps::DestinationCloseCode(session));
  copy_steps::LetGo(console, session.files, session.source, session.reverse,
                    CopyFailureCode::kSourceRead);
}

}  // namespace vorn
