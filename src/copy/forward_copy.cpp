#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "copy/copy_steps.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/message_table.h"

namespace vorn {

using namespace std::string_view_literals;

namespace {

using enum CopyFailureCode;

constexpr MessageText<CopyFailureCode> kFailureTexts[] = {
    {kSourceRead, {{{"Errore nella lettura dall' origine. Operazione abortita."}}}},
    {kDestinationWrite, {{{"Errore nella scrittura della destinazione. Operazione abortita."}}}},
    {kGenericWrite,
     {{{"Errore generico in scrittura.", Quote::kLineEnd},
       {"Controllare l' esattezza del path e/o del file, e che l' unit\xE0 non sia piena o "
        "protetta da scrittura."}}}},
    {kDiskFull, {{{"Possibile spazio su disco insufficiente. Operazione abortita."}}}},
    {kUserAbort, {{{"Operazione interrotta dall' utente."}}}},
    {kSourceOpen, {{{"Errore nell' apertura del file d' origine."}}}},
    {kDestinationClose,
     {{{"Errore nella chiusura del file di destinazione. Possibile perdita di dati."}}}},
    {kReverseFileClose, {{{"Errore nella chiusura del file di Reverse. Operazione abortita."}}}},
};

}  // namespace

void CopyFailure(Console& console, CopyFailureCode code) {
  // The copy's messages quote nothing.
  WriteMessage(console, kFailureTexts, code, [](Quote) {});
  EndProcess(1);
}

void PollCopyAbort(Console& console) {
  PollEsc(console, [&] { CopyFailure(console, CopyFailureCode::kUserAbort); });
}

void ForwardCopy(Console& console, FileLayer& files, CopyJob& job) {
  const std::int64_t byteCount = copy_steps::RangeLength(job.firstByte, job.lastByte);

  // A range that runs to the end of a source whose size could not be learned has no true end:
  // the source is reported as unusable, as in the reverse copy, before anything is written.
  if (job.toEnd && job.sourceSize < 0) CopyFailure(console, CopyFailureCode::kSourceOpen);
  // The source is only read: it is opened for reading alone and its attributes stay as found.
  FileHandle source;
  if (files.Open(job.sourceName, OpenMode::kReadOnly, source) != 0)
    CopyFailure(console, CopyFailureCode::kSourceOpen);
  copy_steps::CheckSourceIsSearched(console, files, job, source);
  // Untested here, as are the append position and the cut below: a failure is the run-time
  // error stop. The reverse copy tests its every positioning instead, since one that failed
  // there would leave the prepared zeros standing for the source's bytes.
  if (int status = files.Seek(source, job.firstByte - 1); status != 0) {
    RuntimeErrorStop(status, ErrorPlace::kCopySourceSeek);
  }

  std::int64_t regionBase = 0;
  FileHandle destination = copy_steps::OpenDestination(console, files, job, regionBase);
  if (job.appendCopy) {
    if (int status = files.Position(destination, regionBase); status != 0) {
      RuntimeErrorStop(status, ErrorPlace::kCopyAppendPosition);
    }
  }

  console.WriteLine();
  const int progressColumn = copy_steps::WriteCopyHeader(console, job, byteCount);

  // The range moves in transfers of whole blocks. Every percentage shown is the one the block
  // then in transit shows; the poll after a transfer, a short write and a source that ended each
  // show the one of the block at which they fall, and a failure is raised as that block raises it.
  const std::int64_t blocksInRange = byteCount / kForwardBlockSize + 1;  // never fewer than needed
  std::unique_ptr<std::uint8_t[]> buffer = copy_steps::TransferBuffer(
      std::min(blocksInRange, kCopyTransferSize / kForwardBlockSize) * kForwardBlockSize);
  int shownPercent = -1;
  auto showBlock = [&](std::int64_t blockStart) {
    const int percent = copy_steps::PercentOf(blockStart, byteCount);
    if (percent == shownPercent) return;
    shownPercent = percent;
    copy_steps::WritePercentAt(console, progressColumn, percent);
  };
  std::int64_t copiedTotal = 0;
  std::int64_t lastBlock = 0;  // where the block at which the last transfer ended begins
  bool sourceEnded = false;
  bool writtenShort = false;
  do {
    showBlock(copiedTotal);
    const std::int64_t remaining = byteCount - copiedTotal;
    const std::int64_t want =
        std::min(kCopyTransferSize,
                 (remaining - 1) / kForwardBlockSize * kForwardBlockSize + kForwardBlockSize);
    // Less than the range still needs means the source ended before the range: what came is
    // written, and the copy then fails with 8 rather than end as complete.
    std::int64_t readCount = 0;
    const copy_steps::ReadOutcome read =
        copy_steps::ReadSourceStretch(files, source, copy_steps::kWhereItStands, buffer.get(), want,
                                      std::min(want, remaining), readCount);
    if (read == copy_steps::ReadOutcome::kFailed)
      CopyFailure(console, CopyFailureCode::kSourceRead);
    sourceEnded = read == copy_steps::ReadOutcome::kShort;
    std::int64_t writeCount = 0;
    // Past the end of the source there is nothing to write, and no call is spent on it. A short
    // write ends the loop below and is reported once the source is closed.
    if (readCount > 0) {
      // Room set aside for the whole transfer at once spares the write finding it block by block
      // (a sixth of a cached copy's time on ext4). Only a hint: whatever it answers, the write
      // meets a full disk or a failure where it would without it. For a short transfer it costs
      // more than it saves (a copy of one block per hit took a third longer, of one byte four
      // times as long, the room set aside past the cut being given back at every copy).
      if (readCount >= kReserveFrom) (void)files.Reserve(destination, readCount);
      const copy_steps::WriteOutcome written = copy_steps::WriteAsBlocks(
          files, destination, buffer.get(), readCount, kForwardBlockSize, writeCount);
      if (written == copy_steps::WriteOutcome::kFailed) {
        showBlock(copiedTotal + writeCount);
        CopyFailure(console, CopyFailureCode::kDestinationWrite);
      }
      writtenShort = written == copy_steps::WriteOutcome::kShort;
    }
    const std::int64_t endedAt = writtenShort ? writeCount : sourceEnded ? readCount : want - 1;
    lastBlock = copiedTotal + endedAt / kForwardBlockSize * kForwardBlockSize;
    copiedTotal += writeCount;
    if (console.KeyWaiting()) {
      showBlock(lastBlock);
      PollCopyAbort(console);
    }
  } while (!sourceEnded && !writtenShort && copiedTotal < byteCount);

  // Untested, unlike the reverse copy's: nothing was written to the source, so its closing
  // cannot lose data.
  (void)files.Close(source);
  if (writtenShort || sourceEnded) showBlock(lastBlock);
  if (writtenShort) CopyFailure(console, CopyFailureCode::kDiskFull);
  if (sourceEnded) CopyFailure(console, CopyFailureCode::kSourceRead);
  // The last block was written whole; what it brought beyond the range goes again. The cut stops
  // the run when it fails, where the preparation of a reverse copy reports kGenericWrite.
  if (copiedTotal > byteCount) {
    if (int status = files.Seek(destination, regionBase + byteCount); status != 0) {
      RuntimeErrorStop(status, ErrorPlace::kCopyCutSeek);
    }
    if (int status = files.Truncate(destination); status != 0) {
      RuntimeErrorStop(status, ErrorPlace::kCopyCutTruncate);
    }
  }
  if (files.Close(destination) != 0) CopyFailure(console, CopyFailureCode::kDestinationClose);
  copy_steps::WriteCopyDone(console, progressColumn);
}

}  // namespace vorn
