// Copies in transfers larger than their blocks: the same bytes as the blocks give for every range,
// and on a disk that fills, a byte that cannot be read or an Esc, the same code, the same
// destination and the same percentage on the row as block after block would leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "copy/copy_steps.h"
#include "copy_harness.h"
#include "support/faulty_files.h"

namespace vorn::test {
namespace {

constexpr std::int64_t kT = kCopyTransferSize;
constexpr std::int64_t kB = kForwardBlockSize;
constexpr std::size_t kSourceSize = 3 * kT + 50000;

// Sizes around every multiple of a block and of a transfer that matters.
std::vector<std::int64_t> EdgeSizes() {
  std::vector<std::int64_t> sizes;
  for (std::int64_t edge : {kB, 2 * kB, kT - kB, kT, 2 * kT, 3 * kT}) {
    for (std::int64_t delta : {-1, 0, 1}) sizes.push_back(edge + delta);
  }
  sizes.push_back(1);
  sizes.push_back(kT + kB + 7);
  return sizes;
}

int Percent(std::int64_t done, std::int64_t total) {
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

std::string ProgressRow(std::int64_t byteCount, int percent, bool append) {
  std::string count = std::to_string(byteCount);
  for (int at = static_cast<int>(count.size()) - 3; at > 0; at -= 3) {
    count.insert(static_cast<std::size_t>(at), ".");
  }
  return "Copia in corso di " + count + (append ? " bytes in coda ... " : " bytes ... ") +
         std::to_string(percent) + "%";
}

// The direction, and whether the destination's layer sets room aside ahead of the writes: every
// case holds with and without it.
struct Way {
  bool reverse;
  bool room;
};

void PrintTo(const Way& way, std::ostream* os) {
  *os << (way.reverse ? "reverse" : "forward") << (way.room ? "" : ", no room set aside");
}

class Transfers : public CopyFixture, public ::testing::WithParamInterface<Way> {
 protected:
  void SetUp() override { MakeSource(kSourceSize, 17); }
  bool Reverse() const { return GetParam().reverse; }
  // The layer of a run: the drive's, refusing to set room aside when the case runs without it.
  void Arrange(FaultyFiles& faulty) const {
    if (!GetParam().room) faulty.FailCall(FileOp::kReserve, 1, EOPNOTSUPP, true);
  }
  std::string Req(std::int64_t first, std::int64_t count, bool append) const {
    return "src.bin dst.bin/C" + std::to_string(count) + "/I" + std::to_string(first) +
           (append ? "/A" : "") + (Reverse() ? "/R" : "");
  }
};

INSTANTIATE_TEST_SUITE_P(Direction, Transfers,
                         ::testing::Values(Way{false, true}, Way{false, false}, Way{true, true}),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return std::string(info.param.reverse ? "Reverse" : "Forward") +
                                  (info.param.room ? "" : "WithoutRoom");
                         });

TEST_P(Transfers, EveryRangeGivesExactlyItsBytes) {
  std::int64_t first = 1;
  for (std::int64_t count : EdgeSizes()) {
    for (bool append : {false, true}) {
      SCOPED_TRACE(Req(first, count, append));
      const std::string former = append ? PatternBytes(333, 2) : "";
      drive.WriteFile("DST.BIN", append ? former : "stale");
      FaultyFiles faulty(drive.Files());
      Arrange(faulty);
      CopyOutcome run = RunRequest(faulty, Req(first, count, append));
      ASSERT_TRUE(run.completed) << run.transcript;
      EXPECT_TRUE(SameBytes(
          drive.ReadFile("DST.BIN"),
          former + Slice(static_cast<std::size_t>(first), static_cast<std::size_t>(count))));
      first = first * 7 % 40000 + 1;  // a different alignment for each range
    }
  }
}

// A disk that fills at any byte, and a destination that cannot be written from any byte on.
// Forwards the destination holds everything up to that byte; a full disk is failure 11, and so is
// a failure within a block that had begun, while one at a block's first byte is failure 9; the row
// shows that block's percentage. Only the range's bytes are written, the last block's too: a
// destination that holds the range takes the copy, however little room is left after it.
// Backwards the zeros of the preparation meet it first: failure 10, the zeros up to that byte in
// place, and the percentage of the last block of zeros written whole.
TEST_P(Transfers, AWriteThatStopsAtAnyByte) {
  const std::string former = "former";
  const std::int64_t f = static_cast<std::int64_t>(former.size());
  const std::int64_t first = 1001;
  for (bool full : {true, false}) {
    for (std::int64_t count : {kT + 5000, 2 * kT, kB + 1}) {
      std::vector<std::int64_t> stops = {0, 1, kB - 1, kB, kB + 1, count - 1, count, count + 1};
      for (std::int64_t at : {kT - 1, kT, kT + 1, kT + kB}) {
        if (at < count) stops.push_back(at);
      }
      for (std::int64_t stop : stops) {
        SCOPED_TRACE(Req(first, count, true) + (full ? " full at " : " failing from ") +
                     std::to_string(stop));
        drive.WriteFile("DST.BIN", former);
        FaultyFiles faulty(drive.Files());
        Arrange(faulty);
        if (full) {
          faulty.FillAt(f + stop);
        } else {
          faulty.FailWritesFrom(f + stop);
        }
        CopyOutcome run = RunRequest(faulty, Req(first, count, true));
        const std::string destination = drive.ReadFile("DST.BIN");
        if (stop >= count) {
          ASSERT_TRUE(run.completed) << run.transcript;
          EXPECT_TRUE(
              SameBytes(destination, former + Slice(first, static_cast<std::size_t>(count))));
          continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        if (!Reverse()) {
          const bool failure9 = !full && stop % kB == 0;
          EXPECT_TRUE(EndsWith(run.transcript, failure9 ? kText9 : kText11)) << run.transcript;
          EXPECT_TRUE(
              SameBytes(destination, former + Slice(first, static_cast<std::size_t>(stop))));
          EXPECT_EQ(run.Row(4), ProgressRow(count, Percent(stop / kB * kB, count), true));
        } else {
          EXPECT_TRUE(EndsWith(run.transcript, kText10)) << run.transcript;
          EXPECT_TRUE(
              SameBytes(destination, former + std::string(static_cast<std::size_t>(stop), '\0')));
          const std::int64_t whole = stop / kReverseBlockSize * kReverseBlockSize;
          std::string row = "Creazione del file di Reverse in corso ... ";
          if (whole > 0) row += std::to_string(std::min(Percent(whole, count), 100)) + "%";
          EXPECT_EQ(run.Row(2), row);
        }
      }
    }
  }
}

// A byte of the source that cannot be read, anywhere in the range. Forwards the block that holds
// it brings the bytes before it, which are written, and then failure 8. Backwards the stretch that
// holds it is failure 8, shown with the percentage of its first block; the stretches above it are
// in place and the rest of the range keeps its prepared zeros.
TEST_P(Transfers, AByteThatCannotBeReadAnywhere) {
  const std::string former = "former";
  const std::int64_t first = 1001;
  const std::int64_t count = 2 * kT + 5000;
  const std::int64_t lastByte = first + count - 1;
  for (std::int64_t at : {std::int64_t{0}, std::int64_t{1}, kB - 1, kB, kT - 1, kT, kT + 1,
                          2 * kT + 2047, count - 2048, count - 1}) {
    SCOPED_TRACE(Req(first, count, true) + " bad at " + std::to_string(at));
    drive.WriteFile("DST.BIN", former);
    FaultyFiles faulty(drive.Files());
    Arrange(faulty);
    faulty.BadByte(first - 1 + at);
    CopyOutcome run = RunRequest(faulty, Req(first, count, true));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(EndsWith(run.transcript, kText8)) << run.transcript;
    const std::string destination = drive.ReadFile("DST.BIN");
    if (!Reverse()) {
      EXPECT_TRUE(SameBytes(destination, former + Slice(first, static_cast<std::size_t>(at))));
      EXPECT_EQ(run.Row(4), ProgressRow(count, Percent(at / kB * kB, count), true));
      continue;
    }
    // Backwards the full blocks go in stretches of up to a transfer from the end of the range;
    // the stretch that holds the byte fails, the ones above it are in place.
    const std::int64_t bad = first - 1 + at;  // 0-based
    std::string expected = former + std::string(static_cast<std::size_t>(count), '\0');
    std::int64_t blocksLeft = (count - 1) / kReverseBlockSize;
    std::int64_t stretchLast = lastByte;  // 1-based last byte of the next stretch
    bool failedInAStretch = false;
    while (blocksLeft > 0) {
      const std::int64_t length = std::min(blocksLeft, kT / kReverseBlockSize) * kReverseBlockSize;
      const std::int64_t from = stretchLast - length;  // 0-based
      if (bad >= from && bad < stretchLast) {
        failedInAStretch = true;
        break;
      }
      expected.replace(
          former.size() + static_cast<std::size_t>(from - (first - 1)),
          static_cast<std::size_t>(length),
          source.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(length)));
      stretchLast = from;
      blocksLeft -= length / kReverseBlockSize;
    }
    EXPECT_TRUE(SameBytes(destination, expected));
    if (failedInAStretch) {
      EXPECT_EQ(run.Row(5), ProgressRow(count, 100 - Percent(stretchLast - first, count), true));
    }
  }
}

// Esc is noticed after every transfer: the copy stops there with a front part of the range in
// place (backwards: the back part, over the prepared zeros), and the row shows the percentage of
// the last block that went.
TEST_P(Transfers, EscAfterATransfer) {
  const std::int64_t first = 77;
  const std::int64_t count = 3 * kT;
  for (long poll : {1L, 2L}) {
    SCOPED_TRACE(poll);
    drive.WriteFile("DST.BIN", "former");
    const long preparationPolls = Reverse() ? 1 : 0;  // after the zeros' space is reserved
    FaultyFiles faulty(drive.Files());
    Arrange(faulty);
    CopyOutcome run =
        RunRequest(faulty, Req(first, count, true), KeyScript{"", {{preparationPolls + poll, 27}}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(EndsWith(run.transcript, kText12)) << run.transcript;
    const std::string destination = drive.ReadFile("DST.BIN");
    const std::int64_t done = poll * kT;
    if (!Reverse()) {
      EXPECT_TRUE(SameBytes(destination, "former" + Slice(first, static_cast<std::size_t>(done))));
      EXPECT_EQ(run.Row(4), ProgressRow(count, Percent(done - kB, count), true));
    } else {
      const std::string zeros(static_cast<std::size_t>(count - done), '\0');
      EXPECT_TRUE(SameBytes(destination, "former" + zeros +
                                             Slice(static_cast<std::size_t>(first + count - done),
                                                   static_cast<std::size_t>(done))));
      const std::int64_t lastBlockEnd = first + count - 1 - (done - kReverseBlockSize);
      EXPECT_EQ(run.Row(5), ProgressRow(count, 100 - Percent(lastBlockEnd - first, count), true));
    }
  }
}

// One read and one write per transfer of whole blocks; forwards, room asked for once, before the
// first full transfer is written, for as much of the range as the room set aside at a time holds.
TEST_P(Transfers, OneReadAndOneWritePerTransfer) {
  drive.WriteFile("DST.BIN", "");
  FaultyFiles faulty(drive.Files());
  Arrange(faulty);
  CopyOutcome run = RunRequest(faulty, Req(1, 2 * kT + 1, false));
  ASSERT_TRUE(run.completed) << run.transcript;
  // Backwards: the zeros' space reserved at once, two stretches of blocks, the front piece of one
  // byte.
  EXPECT_EQ(faulty.Calls(FileOp::kRead), 3);
  EXPECT_EQ(faulty.Calls(FileOp::kWrite), 3);
  EXPECT_EQ(faulty.Calls(FileOp::kAllocate), Reverse() ? 1 : 0);
  EXPECT_EQ(faulty.Calls(FileOp::kReserve), Reverse() ? 0 : 1);
}

}  // namespace
}  // namespace vorn::test
