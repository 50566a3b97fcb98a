#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "copy/copy_steps.h"
#include "copy/source_reads.h"
#include "platform/files.h"

namespace vorn {

using namespace std::string_view_literals;

namespace {

// The search only asks for ranges inside the source with their bounds in order. Any other range
// is taken as the forward copy takes it, so that both directions give the same destination:
// bounds in order, nothing before the first byte, nothing past the end of the source. What is
// left may be empty: then lastByte is firstByte - 1. Returns whether the range ran past the end
// of the source: the copy then ends as the forward copy's does, with what there is and failure 8.
bool TakeRangeAsForward(CopyJob& job) {
  if (job.lastByte < job.firstByte) std::swap(job.firstByte, job.lastByte);
  if (job.firstByte < 1) job.firstByte = 1;
  const bool pastTheEnd = job.lastByte > job.sourceSize;
  if (pastTheEnd) job.lastByte = job.sourceSize;
  if (job.lastByte < job.firstByte) job.lastByte = job.firstByte - 1;
  return pastTheEnd;
}

constexpr std::int64_t kTransferBlocks = kCopyTransferSize / kReverseBlockSize;

// Blocks of 2048 bytes that hold count bytes.
std::int64_t BlocksFor(std::int64_t count) {
  return (count - 1) / kReverseBlockSize + 1;
}

std::int64_t ReverseLength(const CopyJob& job) {
  return std::max<std::int64_t>(copy_steps::RangeLength(job.firstByte, job.lastByte), 0);
}

// Where the source range holds holes, the disk sets aside room for its data alone and the file
// grows over the rest, which reads as the zeros that writing them would leave: the holes stay
// holes. False when the range holds no hole or the room cannot be set aside; the destination then
// stands where it stood, for the zeros to be prepared in full.
bool PrepareAroundHoles(FileLayer& files, FileHandle source, FileHandle destination,
                        std::int64_t from, std::int64_t regionBase, std::int64_t byteCount) {
  if (!source.valid()) return false;
  copy_steps::SourceHoles holes(files, source, byteCount, false);
  std::vector<std::pair<std::int64_t, std::int64_t>> data;  // 0-based source stretches
  bool anyHole = false;
  for (std::int64_t at = from; at < from + byteCount;) {
    std::int64_t holeBytes = 0;
    std::int64_t dataEnd = 0;
    holes.Look(at, from + byteCount, holeBytes, dataEnd);
    if (holeBytes > 0) {
      anyHole = true;
      at += holeBytes;
      continue;
    }
    data.emplace_back(at, dataEnd);
    at = dataEnd;
  }
  if (!anyHole) return false;
  bool ready = true;
  for (const auto& [start, end] : data) {
    if (files.Seek(destination, regionBase + (start - from)) != 0 ||
        files.Reserve(destination, end - start) != 0) {
      ready = false;
      break;
    }
  }
  if (ready && files.GrowTo(destination, regionBase + byteCount) == 0) return true;
  // What was set aside stays with the file, and the zeros are prepared over it from its end.
  (void)files.Seek(destination, regionBase);
  return false;
}

// Whether another writer's bytes lie among the zeros just added at [from, from + count): appended
// after the copy learned the end under its lock and before the zeros were added, they would be
// filled over. The zeros set aside or left as holes read as no data where the file system tells
// holes apart; where it does not, or the look fails, none are found.
bool OthersBytesAmong(FileLayer& files, FileHandle destination, std::int64_t from,
                      std::int64_t count) {
  bool found = false;
  return files.FindWrittenData(destination, from, count, found) == 0 && found;
}

}  // namespace

PreparedFile PrepareReverseFile(Console& console, CopySession& session, CopyJob& job,
                                FileHandle source) {
  FileLayer& files = session.files;
  console.WriteLine();
  console.Write("Creazione del file di Reverse in corso ... "sv);
  const int preparationColumn = console.Column();
  const std::int64_t byteCount = ReverseLength(job);

  PreparedFile prepared;
  prepared.handle = copy_steps::TakeDestination(console, session, job, prepared.regionBase);
  const FileHandle destination = prepared.handle;

  // The zeros go out in transfers of whole blocks, the last one ending where the range ends: the
  // file never grows past the range, so nothing needs cutting back. Each percentage shown is the
  // one shown after the block then written last: at the poll after a transfer, the one of the
  // block before its last; where a transfer falls short, the one of the last block written whole.
  std::int64_t preparedTotal = 0;
  int lastShownPercent = -1;
  auto showPrepared = [&](std::int64_t zeros) {
    const int percent = std::min(copy_steps::PercentOf(zeros, byteCount), 100);
    if (percent == lastShownPercent) return;
    lastShownPercent = percent;
    copy_steps::WritePercentAt(console, preparationColumn, percent);
  };
  // Where the disk can reserve the zeros' space, that stands for writing them; a disk that cannot
  // hold them, or one that cannot reserve, has them written as below, and meets its end at the
  // same byte.
  if (byteCount > 0 && (PrepareAroundHoles(files, source, destination, job.firstByte - 1,
                                           prepared.regionBase, byteCount) ||
                        files.Allocate(destination, byteCount) == 0)) {
    const std::int64_t allBlocks = BlocksFor(byteCount) * kReverseBlockSize;
    if (console.KeyWaiting()) {
      if (allBlocks > kReverseBlockSize) showPrepared(allBlocks - kReverseBlockSize);
      PollCopyAbort(console);
    }
    // Nothing is filled over another's bytes: the run ends as a preparation that failed, with the
    // zeros and those bytes left as they are.
    if (OthersBytesAmong(files, destination, prepared.regionBase, byteCount))
      CopyFailure(console, CopyFailureCode::kGenericWrite);
    preparedTotal = byteCount;
    showPrepared(preparedTotal);
  }
  // Zeros written go to the end as it stands at each transfer, after whatever another writer
  // appended meanwhile: the zeros begin where the first transfer of them went, and a later one
  // that did not follow the one before (another's bytes came between) ends the run as a write
  // that failed, before anything is filled.
  const bool appending = preparedTotal < byteCount && files.AppendWrites(destination, true) == 0;
  while (preparedTotal < byteCount) {
    const std::int64_t blocks = std::min(kTransferBlocks, BlocksFor(byteCount - preparedTotal));
    const std::int64_t length = std::min(blocks * kReverseBlockSize, byteCount - preparedTotal);
    std::int64_t moved = 0;
    if (copy_steps::WriteDestinationBytes(files, destination, copy_steps::kWhereItStands,
                                          copy_steps::ZeroTransfer(), length,
                                          moved) != copy_steps::WriteOutcome::kWhole) {
      const std::int64_t wholeBlocks = moved / kReverseBlockSize;
      if (wholeBlocks > 0) showPrepared(preparedTotal + wholeBlocks * kReverseBlockSize);
      CopyFailure(console, CopyFailureCode::kGenericWrite);
    }
    std::int64_t end = 0;
    if (appending && files.Position(destination, end) == 0) {
      if (preparedTotal == 0) prepared.regionBase = end - moved;
      if (end != prepared.regionBase + preparedTotal + moved)
        CopyFailure(console, CopyFailureCode::kGenericWrite);
    }
    if (console.KeyWaiting()) {
      if (blocks > 1) showPrepared(preparedTotal + (blocks - 1) * kReverseBlockSize);
      PollCopyAbort(console);
    }
    preparedTotal += moved;
    showPrepared(preparedTotal);
  }
  // The fill writes inside the zeros, where it places each block: a handle that cannot stop
  // writing at the end would put them after the zeros.
  if (const int status = files.AppendWrites(destination, false);
      status != 0 && status != EOPNOTSUPP) {
    CopyFailure(console, CopyFailureCode::kGenericWrite);
  }
  console.MoveTo(preparationColumn, console.Row());
  console.Write("fatto."sv);
  console.WriteLine();
  return prepared;
}

void ReverseCopy(Console& console, CopySession& session, CopyJob& job) {
  FileLayer& files = session.files;
  // Without the source's size the range cannot be held to the source, and the preparation would
  // fill the destination with zeros for bytes that may not exist: a source that was not found is
  // reported before the destination is touched.
  if (job.sourceSize < 0) CopyFailure(console, CopyFailureCode::kSourceOpen);
  copy_steps::CheckSourceNameIsSearched(console, files, job);
  const bool pastTheEnd = TakeRangeAsForward(job);
  // The file prepared is the file filled, through the same descriptor and under the same lock:
  // whatever is renamed into its name meanwhile is never written.
  // A range long enough to hold holes worth keeping has its source opened first, to tell where
  // they lie; one that does not open is opened again after the preparation, as any other, and its
  // failure reported there.
  const FileHandle early = ReverseLength(job) >= kHoleSearchFrom
                               ? copy_steps::SourceIfItOpens(console, session, job)
                               : FileHandle{};
  const PreparedFile prepared = PrepareReverseFile(console, session, job, early);
  const FileHandle destination = prepared.handle;
  const std::int64_t regionBase = prepared.regionBase;

  std::int64_t blockTotal = 0;
  const std::int64_t byteCount = ReverseLength(job);
  const int progressColumn = copy_steps::WriteCopyHeader(console, job, byteCount);
  std::int64_t fullBlocks = byteCount > 0 ? (byteCount - 1) / kReverseBlockSize : 0;

  const FileHandle source = early.valid() ? early : copy_steps::HeldSource(console, session, job);
  copy_steps::SourceHoles holes(files, source, byteCount, true);
  copy_steps::SourceReads reads(console, files, source, job.firstByte - 1, byteCount, true);

  // The range lies inside the source, so every read delivers all it asks for; fewer bytes mean
  // the source shrank meanwhile, and the zeros left in their place would be taken for its bytes.
  // The full blocks move in stretches of several, each read and written at once: a stretch that
  // does not go through whole fails as its first block (the highest) would, its blocks keeping
  // their zeros. What lies in a hole of the source already holds its bytes, the zeros, and is not
  // written: the destination keeps the hole.
  copy_steps::TransferBytes buffer =
      copy_steps::TransferBuffer(std::min(fullBlocks, kTransferBlocks) * kReverseBlockSize);
  auto showBlock = [&](std::int64_t blockLast) {
    copy_steps::WritePercentAt(console, progressColumn,
                               100 - copy_steps::PercentOf(blockLast - job.firstByte, byteCount));
  };
  std::vector<std::pair<std::int64_t, std::int64_t>> pieces;  // a stretch's data, 0-based
  while (fullBlocks > 0) {
    const std::int64_t blocks = std::min(fullBlocks, kTransferBlocks);
    const std::int64_t length = blocks * kReverseBlockSize;
    const std::int64_t from = job.lastByte - length;  // 0-based first byte of the stretch
    showBlock(job.lastByte);
    // The stretch is read whole and its data written, piece by piece where holes lie between,
    // the highest first, so that the zeros are still filled from the back.
    pieces.clear();
    for (std::int64_t at = from; at < from + length;) {
      std::int64_t holeBytes = 0;
      std::int64_t dataEnd = 0;
      holes.Look(at, from + length, holeBytes, dataEnd);
      if (holeBytes > 0) {
        at += holeBytes;
        continue;
      }
      pieces.emplace_back(at, dataEnd);
      at = dataEnd;
    }
    std::int64_t moved = 0;
    const std::uint8_t* bytes = buffer.get();
    if (!pieces.empty() && reads.Read(from, false, buffer.get(), length, length, moved, bytes) !=
                               copy_steps::ReadOutcome::kWhole) {
      CopyFailure(console, CopyFailureCode::kSourceRead);
    }
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
      const auto [start, end] = *piece;
      if (copy_steps::WriteDestinationBytes(
              files, destination, regionBase + (start + 1 - job.firstByte), bytes + (start - from),
              end - start, moved) != copy_steps::WriteOutcome::kWhole) {
        CopyFailure(console, CopyFailureCode::kDestinationWrite);
      }
    }
    // What the stretch's last block showed stays on the row, for the poll after it and for the
    // front piece, which shows nothing of its own.
    if (blocks > 1) showBlock(job.lastByte - (blocks - 1) * kReverseBlockSize);
    if (console.KeyWaiting()) PollCopyAbort(console);
    fullBlocks -= blocks;
    blockTotal += length;
    job.lastByte -= length;
  }

  // The front piece, 1 to 2048 bytes (none for an empty range). Its read and write are held to
  // the same full count as the blocks': short, they would leave zeros where the range belongs.
  const std::int64_t frontCount = byteCount - blockTotal;
  if (frontCount > 0) {
    // The destination is positioned before the source is read: failing, it is 9 before any 8.
    if (files.Seek(destination, regionBase) != 0)
      CopyFailure(console, CopyFailureCode::kDestinationWrite);
    std::int64_t readCount = 0;
    const std::uint8_t* bytes = buffer.get();
    if (reads.Read(job.firstByte - 1, false, buffer.get(), frontCount, frontCount, readCount,
                   bytes) != copy_steps::ReadOutcome::kWhole) {
      CopyFailure(console, CopyFailureCode::kSourceRead);
    }
    std::int64_t writeCount = 0;
    if (copy_steps::WriteDestinationBytes(files, destination, copy_steps::kWhereItStands, bytes,
                                          frontCount,
                                          writeCount) != copy_steps::WriteOutcome::kWhole) {
      CopyFailure(console, CopyFailureCode::kDestinationWrite);
    }
  }
  if (console.KeyWaiting()) PollCopyAbort(console);

  if (pastTheEnd) CopyFailure(console, CopyFailureCode::kSourceRead);
  copy_steps::ReleaseDestination(files, destination);
  copy_steps::WriteCopyDone(console, progressColumn);
}

}  // namespace vorn
