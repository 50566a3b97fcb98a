#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "copy/copy_steps.h"
#include "copy/source_reads.h"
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

void ForwardCopy(Console& console, CopySession& session, CopyJob& job) {
  FileLayer& files = session.files;
  const std::int64_t byteCount = copy_steps::RangeLength(job.firstByte, job.lastByte);

  // A range that runs to the end of a source whose size could not be learned has no true end:
  // the source is reported as unusable, as in the reverse copy, before anything is written.
  if (job.toEnd && job.sourceSize < 0) CopyFailure(console, CopyFailureCode::kSourceOpen);
  FileHandle source = copy_steps::HeldSource(console, session, job);
  // Untested here, as is the append position below: a failure is the run-time error stop. The
  // reverse copy tests its every positioning instead, since one that failed there would leave the
  // prepared zeros standing for the source's bytes.
  if (int status = files.Seek(source, job.firstByte - 1); status != 0) {
    RuntimeErrorStop(status, ErrorPlace::kCopySourceSeek);
  }

  std::int64_t regionBase = 0;
  FileHandle destination = copy_steps::TakeDestination(console, session, job, regionBase);
  if (job.appendCopy) {
    if (int status = files.Position(destination, regionBase); status != 0) {
      RuntimeErrorStop(status, ErrorPlace::kCopyAppendPosition);
    }
  }
  // Programs that take no lock may still append to the destination meanwhile: every transfer goes
  // to the end as it then stands, after their bytes, never over them. A layer that cannot write so
  // writes where the copy stands, as before.
  const bool appending = files.AppendWrites(destination, true) == 0;

  console.WriteLine();
  const int progressColumn = copy_steps::WriteCopyHeader(console, job, byteCount);

  // The range moves in transfers of whole blocks, each ending where the range ends: only the
  // range's own bytes are ever written, so that whatever ends the run, nothing but a front part of
  // the range follows the former content. Every percentage shown is the one the block then in
  // transit shows; the poll after a transfer, a short write and a source that ended each show the
  // one of the block at which they fall, and a failure is raised as that block raises it.
  const std::int64_t blocksInRange = byteCount / kForwardBlockSize + 1;  // never fewer than needed
  copy_steps::TransferBytes buffer = copy_steps::TransferBuffer(
      std::min(blocksInRange, kCopyTransferSize / kForwardBlockSize) * kForwardBlockSize);
  int shownPercent = -1;
  auto showBlock = [&](std::int64_t blockStart) {
    const int percent = copy_steps::PercentOf(blockStart, byteCount);
    if (percent == shownPercent) return;
    shownPercent = percent;
    copy_steps::WritePercentAt(console, progressColumn, percent);
  };
  auto roundUpToBlocks = [](std::int64_t bytes) {
    return (bytes - 1) / kForwardBlockSize * kForwardBlockSize + kForwardBlockSize;
  };
  copy_steps::SourceHoles holes(files, source, byteCount, false);
  const std::int64_t sourceFrom = job.firstByte - 1;  // 0-based
  copy_steps::SourceReads reads(console, files, source, sourceFrom, byteCount, false);
  std::int64_t copiedTotal = 0;
  std::int64_t reservedTo = 0;        // the room set aside reaches this far into the range
  std::int64_t written = regionBase;  // where the copy's last bytes in the destination end
  std::int64_t holeAhead = 0;         // bytes passed over in a hole of the source since then
  // Appending: where the copy's last bytes ended, as the handle's position tells it.
  auto learnWritten = [&] {
    if (int status = files.Position(destination, written); status != 0) {
      RuntimeErrorStop(status, ErrorPlace::kCopyAppendPosition);
    }
    return written;
  };
  // The destination made at least `size` long over a hole passed: grown, never cut, so that what
  // another writer appended meanwhile stays. A file system that keeps no holes writes the zeros,
  // and may find the disk full: failure 11, as a write that fell short.
  auto growTo = [&](std::int64_t size) {
    if (int status = files.GrowTo(destination, size); status != 0) {
      const bool full = status == ENOSPC || status == EFBIG || status == EDQUOT;
      CopyFailure(console, full ? CopyFailureCode::kDiskFull : CopyFailureCode::kDestinationWrite);
    }
  };
  std::int64_t lastBlock = 0;  // where the block at which the last transfer ended begins
  bool sourceEnded = false;
  bool writtenShort = false;
  bool endsInHole = false;  // the destination still lacks the size the range gives it
  do {
    showBlock(copiedTotal);
    const std::int64_t remaining = byteCount - copiedTotal;
    std::int64_t want = std::min(kCopyTransferSize, roundUpToBlocks(remaining));
    std::int64_t holeBytes = 0;
    std::int64_t dataEnd = 0;
    holes.Look(sourceFrom + copiedTotal, sourceFrom + byteCount, holeBytes, dataEnd);
    // Whole blocks in a hole, or the rest of the range, are passed over: their zeros are left to
    // the destination's file system, which keeps them as a hole where it can.
    const std::int64_t passed =
        holeBytes >= remaining ? remaining : holeBytes / kForwardBlockSize * kForwardBlockSize;
    std::int64_t writeCount = 0;
    if (passed > 0) {
      writeCount = passed;
      holeAhead += passed;
      lastBlock = copiedTotal + (passed - 1) / kForwardBlockSize * kForwardBlockSize;
      endsInHole = true;
    } else {
      // Data that ends within the transfer ends it at the block that holds its end, so that the
      // next transfer can pass the hole over.
      want = std::min(want, roundUpToBlocks(dataEnd - (sourceFrom + copiedTotal)));
      const std::int64_t count = std::min(want, remaining);
      // Less than the range still needs means the source ended before the range: what came is
      // written, and the copy then fails with 8 rather than end as complete.
      // Both files stand where the last transfer left them, unless a hole was passed over.
      std::int64_t readCount = 0;
      const std::uint8_t* bytes = nullptr;
      const copy_steps::ReadOutcome read = reads.Read(sourceFrom + copiedTotal, !endsInHole,
                                                      buffer.get(), count, count, readCount, bytes);
      if (read == copy_steps::ReadOutcome::kFailed)
        CopyFailure(console, CopyFailureCode::kSourceRead);
      sourceEnded = read == copy_steps::ReadOutcome::kShort;
      // Past the end of the source there is nothing to write, and no call is spent on it. A short
      // write ends the loop below and is reported then.
      if (readCount > 0) {
        // After a hole the destination is positioned past it, and where the writes go to the end,
        // grown to there first; otherwise it stands there.
        if (holeAhead > 0) {
          if (appending) growTo(learnWritten() + holeAhead);
          if (files.Seek(destination, written + holeAhead) != 0)
            CopyFailure(console, CopyFailureCode::kDestinationWrite);
          written += holeAhead;
          holeAhead = 0;
        }
        // Room set aside ahead of the writes spares them finding it block by block (a sixth of
        // a cached copy's time on ext4): for the data that follows, as far as kReserveAhead. Only
        // a hint: whatever it answers, the write meets a full disk or a failure where it would
        // without it. For a short transfer it costs more than it saves.
        if (readCount >= kReserveFrom && copiedTotal + readCount > reservedTo) {
          const std::int64_t ahead =
              std::max(readCount,
                       std::min({kReserveAhead, dataEnd - (sourceFrom + copiedTotal), remaining}));
          (void)files.Reserve(destination, ahead);
          reservedTo = copiedTotal + ahead;
        }
        const copy_steps::WriteOutcome outcome = copy_steps::WriteAsBlocks(
            files, destination, bytes, readCount, kForwardBlockSize, writeCount);
        // Appended, the bytes went to the end, after whatever another writer added before them:
        // where that is, is asked only when a hole follows them.
        if (!appending) written += writeCount;
        if (outcome == copy_steps::WriteOutcome::kFailed) {
          showBlock(copiedTotal + writeCount);
          CopyFailure(console, CopyFailureCode::kDestinationWrite);
        }
        writtenShort = outcome == copy_steps::WriteOutcome::kShort;
      }
      const std::int64_t endedAt = writtenShort ? writeCount : sourceEnded ? readCount : count - 1;
      lastBlock = copiedTotal + endedAt / kForwardBlockSize * kForwardBlockSize;
      endsInHole = false;
    }
    copiedTotal += writeCount;
    if (console.KeyWaiting()) {
      showBlock(lastBlock);
      PollCopyAbort(console);
    }
  } while (!sourceEnded && !writtenShort && copiedTotal < byteCount);

  if (writtenShort || sourceEnded) showBlock(lastBlock);
  if (writtenShort) CopyFailure(console, CopyFailureCode::kDiskFull);
  if (sourceEnded) CopyFailure(console, CopyFailureCode::kSourceRead);
  // A range that ends in a hole gives the destination its size without writing the zeros.
  if (endsInHole) growTo((appending ? learnWritten() : written) + holeAhead);
  copy_steps::ReleaseDestination(files, destination);
  copy_steps::WriteCopyDone(console, progressColumn);
}

}  // namespace vorn
