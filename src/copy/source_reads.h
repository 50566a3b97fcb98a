// The copy's reads of its source. Where the bytes stand in memory they are read as always; from the
// first transfer whose bytes do not, a long range is read past the page cache (the kernel copying
// each freshly read page into it and then out cost a cold copy a fifth more than a cached one),
// large pieces ahead of the writes on a thread of its own, in the order the copy reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <thread>

#include "console/console.h"
#include "copy/copy_steps.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/machine.h"

namespace vorn::copy_steps {

// Ranges shorter than this are read as always: a thread and its memory would cost them more.
inline constexpr std::int64_t kDirectReadsFrom = std::int64_t{8} * 1024 * 1024;
// The pieces read past the cache: large enough that the device takes each in a few requests.
inline constexpr std::int64_t kDirectPiece = std::int64_t{2} * 1024 * 1024;
inline constexpr int kDirectPieces = 3;  // read ahead of the one being written

class SourceReads {
 public:
  // Of the 0-based source stretch [from, from + byteCount), read upwards or (backwards) from the
  // top down. While a read waits for the device, Esc on the console ends the copy as after a
  // transfer.
  SourceReads(Console& console, FileLayer& files, FileHandle source, std::int64_t from,
              std::int64_t byteCount, bool backwards);
  ~SourceReads();
  SourceReads(const SourceReads&) = delete;
  SourceReads& operator=(const SourceReads&) = delete;

  // As ReadSourceStretch of the 0-based `at` (kWhereItStands: where the handle stands, which is
  // at), with every outcome the same; `bytes` then points at what came: into `into`, or into
  // memory of these reads that stays good until the next Read.
  [[nodiscard]] ReadOutcome Read(std::int64_t at, bool standsThere, std::uint8_t* into,
                                 std::int64_t count, std::int64_t need, std::int64_t& moved,
                                 const std::uint8_t*& bytes);

 private:
  struct Piece {
    std::int64_t index = -1;  // which piece of the file the slot holds or is reading; -1 free
    bool ready = false;
    int status = 0;
    std::int64_t got = 0;
  };
  bool StartDirect(std::int64_t at);
  void Work();
  // Serves [at, at + count) from the pieces read; false when they do not hold it whole.
  bool FromPieces(std::int64_t at, std::int64_t count, std::uint8_t* into,
                  const std::uint8_t*& bytes);
  bool Passed(std::int64_t index, std::int64_t first, std::int64_t last) const;
  void Stop();

  Console& console_;
  FileLayer& files_;
  FileHandle source_;
  std::int64_t from_;
  std::int64_t end_;
  bool backwards_;
  enum class Mode : std::uint8_t { kAsAlways, kProbing, kDirect };
  Mode mode_ = Mode::kAsAlways;
  bool handleMoved_ = false;  // the handle no longer stands where the copy reads
  bool failed_ = false;       // a piece failed or came short
  std::unique_ptr<SharedReads> shared_;
  std::unique_ptr<SharedReads> direct_;
  LargeBytes memory_;
  std::thread reader_;

  Mutex mutex_;
  CondVar changed_;
  std::array<Piece, kDirectPieces> pieces_ VORN_GUARDED_BY(mutex_);
  std::int64_t next_ VORN_GUARDED_BY(mutex_) = 0;  // the next piece the thread reads
  bool stop_ VORN_GUARDED_BY(mutex_) = false;
};

}  // namespace vorn::copy_steps
