#include "copy/source_reads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

namespace vorn::copy_steps {

namespace {
// While the copy waits for a piece, the keys are looked at this often.
constexpr std::chrono::milliseconds kPieceWait{20};
}  // namespace

SourceReads::SourceReads(Console& console, FileLayer& files, FileHandle source, std::int64_t from,
                         std::int64_t byteCount, bool backwards)
    : console_(console),
      files_(files),
      source_(source),
      from_(from),
      end_(0),
      backwards_(backwards) {
  // A range too long to count runs to the end of the file, wherever that is.
  if (__builtin_add_overflow(from, byteCount, &end_)) {
    end_ = std::numeric_limits<std::int64_t>::max();
  }
  // Only the layer's own reads tell whether bytes stand in memory; without them, as always.
  if (byteCount >= kDirectReadsFrom && files_.ShareReads(source_, shared_) == 0 && shared_) {
    mode_ = Mode::kProbing;
  }
}

SourceReads::~SourceReads() {
  Stop();
}

void SourceReads::Stop() {
  if (!reader_.joinable()) return;
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  changed_.NotifyAll();
  reader_.join();
}

ReadOutcome SourceReads::Read(std::int64_t at, bool standsThere, std::uint8_t* into,
                              std::int64_t count, std::int64_t need, std::int64_t& moved,
                              const std::uint8_t*& bytes) {
  bytes = into;
  if (mode_ == Mode::kProbing) {
    // In memory whole, the bytes cost what the read of the handle costs.
    std::int64_t got = 0;
    const int status = shared_->ReadCachedAt(at, into, count, got);
    if (status == 0 && got == count) {
      handleMoved_ = true;
      moved = got;
      return moved >= need ? ReadOutcome::kWhole : ReadOutcome::kShort;
    }
    // Not in memory (or the end of the file, which the read below finds): from here on, past the
    // cache where it lets itself be read so.
    if (status == EAGAIN || status == 0) {
      mode_ = StartDirect(backwards_ ? at + count - 1 : at) ? Mode::kDirect : Mode::kAsAlways;
    } else {
      mode_ = Mode::kAsAlways;
    }
  }
  if (mode_ == Mode::kDirect && count > 0) {
    if (FromPieces(at, count, into, bytes)) {
      handleMoved_ = true;
      moved = count;
      return moved >= need ? ReadOutcome::kWhole : ReadOutcome::kShort;
    }
    if (failed_) {
      Stop();
      mode_ = Mode::kAsAlways;
    }
  }
  // The read of always: also for bytes the pieces do not hold (a piece that failed or came short
  // fails or ends here exactly as the read of the handle does).
  bytes = into;
  const ReadOutcome outcome =
      ReadSourceStretch(files_, source_, standsThere && !handleMoved_ ? kWhereItStands : at, into,
                        count, need, moved);
  handleMoved_ = false;  // the handle stands after what it read
  return outcome;
}

bool SourceReads::StartDirect(std::int64_t at) {
  std::int64_t alignment = 0;
  if (shared_->OpenDirect(direct_, alignment) != 0 || !direct_) return false;
  if (alignment <= 0 || alignment > kDirectPiece || kDirectPiece % alignment != 0) return false;
  memory_ = LargePageBuffer(static_cast<std::size_t>(kDirectPiece * kDirectPieces));
  if (!memory_) return false;
  {
    MutexLock lock(mutex_);
    next_ = at / kDirectPiece;
  }
  if (!StartThread(reader_, [this] { Work(); })) {
    direct_.reset();
    return false;
  }
  return true;
}

void SourceReads::Work() {
  const std::int64_t first = from_ / kDirectPiece;
  const std::int64_t last = (end_ - 1) / kDirectPiece;
  for (;;) {
    std::int64_t index = 0;
    Piece* slot = nullptr;
    {
      MutexLock lock(mutex_);
      for (;;) {
        if (stop_ || next_ < first || next_ > last) return;
        slot = &pieces_[static_cast<std::size_t>(next_ % kDirectPieces)];
        if (slot->index < 0) break;
        changed_.Wait(mutex_);
      }
      index = next_;
      next_ += backwards_ ? -1 : 1;
      *slot = Piece{index, false, 0, 0};
    }
    std::int64_t got = 0;
    const int status =
        direct_->ReadAt(index * kDirectPiece,
                        memory_.get() + (index % kDirectPieces) * kDirectPiece, kDirectPiece, got);
    {
      MutexLock lock(mutex_);
      slot->ready = true;
      slot->status = status;
      slot->got = got;
    }
    changed_.NotifyAll();
  }
}

bool SourceReads::Passed(std::int64_t index, std::int64_t first, std::int64_t last) const {
  return backwards_ ? index > last : index < first;
}

bool SourceReads::FromPieces(std::int64_t at, std::int64_t count, std::uint8_t* into,
                             const std::uint8_t*& bytes) {
  // count is at most a transfer, far less than a piece: one piece, or two next to each other.
  const std::int64_t first = at / kDirectPiece;
  const std::int64_t last = (at + count - 1) / kDirectPiece;
  for (;;) {
    bool whole = true;
    {
      MutexLock lock(mutex_);
      // What the copy has gone past is given back; a piece still being read is given back once
      // it has come.
      for (Piece& piece : pieces_) {
        if (piece.index >= 0 && piece.ready && Passed(piece.index, first, last)) piece = Piece{};
      }
      // The copy went past a hole: the thread goes on from where the copy now reads.
      if (backwards_ ? next_ > last : next_ < first) next_ = backwards_ ? last : first;
      for (std::int64_t index = first; index <= last; ++index) {
        const Piece& piece = pieces_[static_cast<std::size_t>(index % kDirectPieces)];
        if (piece.index != index) {
          // Behind the thread and not held: it will not come.
          if (backwards_ ? next_ < index : next_ > index) return false;
          whole = false;
        } else if (!piece.ready) {
          whole = false;
        } else if (piece.status != 0 || index * kDirectPiece + piece.got <
                                            std::min(at + count, (index + 1) * kDirectPiece)) {
          // Failed or came short: the read of always tells how, for this read and the rest.
          failed_ = true;
          return false;
        }
      }
      changed_.NotifyAll();
      if (!whole && changed_.WaitFor(mutex_, kPieceWait)) continue;
    }
    if (whole) break;
    if (console_.KeyWaiting()) PollCopyAbort(console_);
  }
  auto slotBytes = [&](std::int64_t index) {
    return memory_.get() + (index % kDirectPieces) * kDirectPiece;
  };
  const std::int64_t offset = at - first * kDirectPiece;
  if (first == last) {
    bytes = slotBytes(first) + offset;
    return true;
  }
  const std::int64_t front = kDirectPiece - offset;
  std::memcpy(into, slotBytes(first) + offset, static_cast<std::size_t>(front));
  std::memcpy(into + front, slotBytes(last), static_cast<std::size_t>(count - front));
  bytes = into;
  return true;
}

}  // namespace vorn::copy_steps
