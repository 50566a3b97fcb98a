#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "console/console.h"
#include "copy/copy_steps.h"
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

}  // namespace

PreparedFile PrepareReverseFile(Console& console, CopySession& session, CopyJob& job) {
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
  if (byteCount > 0 && files.Allocate(destination, byteCount) == 0) {
    const std::int64_t allBlocks = BlocksFor(byteCount) * kReverseBlockSize;
    if (console.KeyWaiting()) {
      if (allBlocks > kReverseBlockSize) showPrepared(allBlocks - kReverseBlockSize);
      PollCopyAbort(console);
    }
    preparedTotal = byteCount;
    showPrepared(preparedTotal);
  }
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
    if (console.KeyWaiting()) {
      if (blocks > 1) showPrepared(preparedTotal + (blocks - 1) * kReverseBlockSize);
      PollCopyAbort(console);
    }
    preparedTotal += moved;
    showPrepared(preparedTotal);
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
  const PreparedFile prepared = PrepareReverseFile(console, session, job);
  const FileHandle destination = prepared.handle;
  const std::int64_t regionBase = prepared.regionBase;

  std::int64_t blockTotal = 0;
  const std::int64_t byteCount = ReverseLength(job);
  const int progressColumn = copy_steps::WriteCopyHeader(console, job, byteCount);
  std::int64_t fullBlocks = byteCount > 0 ? (byteCount - 1) / kReverseBlockSize : 0;

  FileHandle source = copy_steps::HeldSource(console, session, job);
  copy_steps::SourceHoles holes(files, source, byteCount, true);

  // The range lies inside the source, so every read delivers all it asks for; fewer bytes mean
  // the source shrank meanwhile, and the zeros left in their place would be taken for its bytes.
  // The full blocks move in stretches of several, each read and written at once: a stretch that
  // does not go through whole fails as its first block (the highest) would, its blocks keeping
  // their zeros. A stretch that lies in a hole of the source already holds its bytes, the zeros.
  std::unique_ptr<std::uint8_t[]> buffer =
      copy_steps::TransferBuffer(std::min(fullBlocks, kTransferBlocks) * kReverseBlockSize);
  auto showBlock = [&](std::int64_t blockLast) {
    copy_steps::WritePercentAt(console, progressColumn,
                               100 - copy_steps::PercentOf(blockLast - job.firstByte, byteCount));
  };
  while (fullBlocks > 0) {
    const std::int64_t blocks = std::min(fullBlocks, kTransferBlocks);
    const std::int64_t length = blocks * kReverseBlockSize;
    const std::int64_t from = job.lastByte - length;  // 0-based first byte of the stretch
    showBlock(job.lastByte);
    std::int64_t holeBytes = 0;
    std::int64_t dataEnd = 0;
    holes.Look(from, from + length, holeBytes, dataEnd);
    if (holeBytes < length) {
      std::int64_t moved = 0;
      if (!copy_steps::ReadSourceBytes(files, source, from, buffer.get(), length, length, moved)) {
        CopyFailure(console, CopyFailureCode::kSourceRead);
      }
      if (copy_steps::WriteDestinationBytes(files, destination,
                                            regionBase + (from + 1 - job.firstByte), buffer.get(),
                                            length, moved) != copy_steps::WriteOutcome::kWhole) {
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
    if (!copy_steps::ReadSourceBytes(files, source, job.firstByte - 1, buffer.get(), frontCount,
                                     frontCount, readCount)) {
      CopyFailure(console, CopyFailureCode::kSourceRead);
    }
    std::int64_t writeCount = 0;
    if (copy_steps::WriteDestinationBytes(files, destination, copy_steps::kWhereItStands,
                                          buffer.get(), frontCount,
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
