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

std::int64_t RangeLength(std::int64_t firstByte, std::int64_t lastByte) {
  std::int64_t length = 0;
  if (__builtin_sub_overflow(lastByte, firstByte, &length) ||
      __builtin_add_overflow(length, 1, &length)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return length;
}

int PercentOf(std::int64_t done, std::int64_t total) {
  double quotient = static_cast<double>(done) / static_cast<double>(total);
  return static_cast<int>(std::trunc(quotient * 100.0));
}

void WritePercentAt(Console& console, int column, int percent) {
  console.MoveTo(column, console.Row());
  console.WriteNumber(percent);
  console.WriteChar('%');
}

ReadOutcome ReadSourceStretch(FileLayer& files, FileHandle source, std::int64_t at,
                              std::uint8_t* into, std::int64_t count, std::int64_t need,
                              std::int64_t& moved) {
  moved = 0;
  if (at != kWhereItStands && files.Seek(source, at) != 0) return ReadOutcome::kFailed;
  if (files.Read(source, into, count, moved) != 0) return ReadOutcome::kFailed;
  return moved >= need ? ReadOutcome::kWhole : ReadOutcome::kShort;
}

bool ReadSourceBytes(FileLayer& files, FileHandle source, std::int64_t at, std::uint8_t* into,
                     std::int64_t count, std::int64_t need, std::int64_t& moved) {
  return ReadSourceStretch(files, source, at, into, count, need, moved) == ReadOutcome::kWhole;
}

WriteOutcome WriteAsBlocks(FileLayer& files, FileHandle destination, const std::uint8_t* from,
                           std::int64_t count, std::int64_t blockSize, std::int64_t& moved) {
  moved = 0;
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

std::unique_ptr<std::uint8_t[]> TransferBuffer(std::int64_t bytes) {
  const std::int64_t size = std::clamp(bytes, kForwardBlockSize, kCopyTransferSize);
  return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
}

const std::uint8_t* ZeroTransfer() {
  static const std::unique_ptr<std::uint8_t[]> zeros =
      std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(kCopyTransferSize));
  return zeros.get();
}

void CheckSourceIsSearched(Console& console, FileLayer& files, const CopyJob& job,
                           FileHandle source) {
  if (!job.protectedFiles.searched) return;
  FileIdentity identity;
  if (files.IdentifyOpen(source, identity) != 0 || identity != *job.protectedFiles.searched) {
    CopyFailure(console, CopyFailureCode::kSourceRead);
  }
}

void CheckSourceNameIsSearched(Console& console, FileLayer& files, const CopyJob& job) {
  if (!job.protectedFiles.searched) return;
  FileIdentity identity;
  if (files.Identify(job.sourceName, identity) == 0 && identity != *job.protectedFiles.searched) {
    CopyFailure(console, CopyFailureCode::kSourceRead);
  }
}

void RefuseProtectedDestination(Console& console, FileLayer& files, const CopyJob& job,
                                FileHandle destination) {
  const ProtectedFiles& kept = job.protectedFiles;
  if (!kept.searched && !kept.infile) return;
  FileIdentity identity;
  if (files.IdentifyOpen(destination, identity) != 0 || identity == kept.searched ||
      identity == kept.infile) {
    FatalError(console, RunSettings{}, ShortText(), FatalCode::kSameFile);
  }
}

WriteOutcome WriteDestinationBytes(FileLayer& files, FileHandle destination, std::int64_t at,
                                   const std::uint8_t* from, std::int64_t count,
                                   std::int64_t& moved) {
  moved = 0;
  if (at != kWhereItStands && files.Seek(destination, at) != 0) return WriteOutcome::kFailed;
  if (files.Write(destination, from, count, moved) != 0) return WriteOutcome::kFailed;
  return moved == count ? WriteOutcome::kWhole : WriteOutcome::kShort;
}

namespace {

// Opens the destination to be written afresh, creating it (with its missing directories when the
// first attempt fails; a second failure is kGenericWrite), and empties it once it is known not to
// be a protected file.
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
  RefuseProtectedDestination(console, files, job, handle);
  // A handle just opened stands at offset 0: the cut there empties a file that holds anything.
  std::int64_t size = 0;
  if (files.Size(handle, size) != 0 || (size > 0 && files.Truncate(handle) != 0)) {
    CopyFailure(console, CopyFailureCode::kGenericWrite);
  }
  return handle;
}

}  // namespace

FileHandle OpenDestination(Console& console, FileLayer& files, CopyJob& job, std::int64_t& size) {
  size = 0;
  FileHandle handle;
  if (job.appendCopy) {
    int status = files.Open(job.destName, OpenMode::kReadWrite, handle);
    if (status == 0) {
      RefuseProtectedDestination(console, files, job, handle);
      if (files.Size(handle, size) != 0 || files.Seek(handle, size) != 0)
        CopyFailure(console, CopyFailureCode::kGenericWrite);
      return handle;
    }
    // Only a destination that is not there is created in its place.
    if (status != ENOENT) CopyFailure(console, CopyFailureCode::kGenericWrite);
    job.appendCopy = false;
  }
  return CreateDestination(console, files, job);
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
  return console.Column();
}

void WriteCopyDone(Console& console, int progressColumn) {
  console.MoveTo(progressColumn, console.Row());
  console.Write("fatto.  "sv);
  console.WriteLine();
  console.Write("Operazione completata con successo."sv);
  console.WriteLine();
}

}  // namespace vorn::copy_steps
