// Copies of a source whose bytes are not in memory read it past the page cache, in pieces ahead of
// the writes: the destination, the codes, the messages and the percentages are those of the same
// copy with its source cached, whatever the range's alignment, its holes or a failing read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "copy/source_reads.h"
#include "copy_harness.h"
#include "support/faulty_files.h"

namespace vorn::test {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kPiece = copy_steps::kDirectPiece;
// Longer than the ranges that are read past the cache, and ending off any alignment.
constexpr std::int64_t kSize = copy_steps::kDirectReadsFrom + 2 * kPiece + 12345;

std::int64_t AllocatedBytes(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_blocks) * 512;
}

class ColdSource : public CopyFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MakeSource(static_cast<std::size_t>(kSize), 26);
    directWorks = OpensDirect();
  }
  // Whether the drive's file system lets SRC.BIN be read past the page cache at all.
  bool OpensDirect() {
    FileLayer& files = drive.Files();
    FileHandle handle;
    if (files.Open(ShortText("SRC.BIN"), OpenMode::kReadOnly, handle) != 0) return false;
    std::unique_ptr<SharedReads> shared;
    std::unique_ptr<SharedReads> direct;
    std::int64_t alignment = 0;
    const bool works = files.ShareReads(handle, shared) == 0 &&
                       shared->OpenDirect(direct, alignment) == 0 && alignment > 0;
    (void)files.Close(handle);
    return works;
  }
  std::string Req(std::int64_t first, std::int64_t count, bool append) const {
    return "src.bin dst.bin/C" + std::to_string(count) + "/I" + std::to_string(first) +
           (append ? "/A" : "") + (GetParam() ? "/R" : "");
  }
  struct Run {
    CopyOutcome outcome;
    std::string destination;
    long directAsked = 0;
    long directMade = 0;
  };
  // The request with the source looking cold to the copy (nothing of it in memory) or as it is
  // (just written, so in memory); arrange sets the layer's faults.
  template <typename Arrange>
  Run RunAs(bool cold, const std::string& request, const std::string& former, Arrange arrange) {
    drive.WriteFile("DST.BIN", former);
    FaultyFiles faulty(drive.Files());
    if (cold) faulty.LooksColdFor(-1);
    arrange(faulty);
    Run run;
    run.outcome = RunRequest(faulty, request);
    run.destination = drive.ReadFile("DST.BIN");
    run.directAsked = faulty.DirectReadsAsked();
    run.directMade = faulty.DirectReadsMade();
    EXPECT_EQ(faulty.SharedReadsAlive(), 0);
    return run;
  }
  Run RunAs(bool cold, const std::string& request, const std::string& former = "") {
    return RunAs(cold, request, former, [](FaultyFiles&) {});
  }
  // Two runs that end alike: the same destination, the same screen and the same end.
  static void ExpectSameRuns(const Run& cold, const Run& cached) {
    EXPECT_TRUE(SameBytes(cold.destination, cached.destination));
    EXPECT_EQ(cold.outcome.transcript, cached.outcome.transcript);
    EXPECT_EQ(cold.outcome.completed, cached.outcome.completed);
    EXPECT_EQ(cold.outcome.exitCode, cached.outcome.exitCode);
  }
  bool directWorks = false;
};

INSTANTIATE_TEST_SUITE_P(Direction, ColdSource, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Reverse" : "Forward";
                         });

// Starts and ends on and off the pieces' and the blocks' boundaries, the file's unaligned end
// among them, with and without a former content.
TEST_P(ColdSource, CopiesReadBackEqualColdAndCached) {
  struct Case {
    std::int64_t first;  // 1-based
    std::int64_t count;
  } cases[] = {
      {1, kSize},                                         // the whole file, to its odd end
      {kPiece - 99, copy_steps::kDirectReadsFrom + 777},  // across piece boundaries, both ends off
      {kPiece + 1, kSize - kPiece},                       // from a piece's start to the end
      {4097, copy_steps::kDirectReadsFrom},               // block-aligned, ending inside a piece
  };
  for (const Case& c : cases) {
    for (bool append : {false, true}) {
      const std::string request = Req(c.first, c.count, append);
      SCOPED_TRACE(request);
      const std::string former = append ? PatternBytes(777, 3) : "";
      const Run cached = RunAs(false, request, former);
      const Run cold = RunAs(true, request, former);
      ASSERT_TRUE(cold.outcome.completed) << cold.outcome.transcript;
      EXPECT_TRUE(SameBytes(cold.destination, former + Slice(static_cast<std::size_t>(c.first),
                                                             static_cast<std::size_t>(c.count))));
      ExpectSameRuns(cold, cached);
      EXPECT_GT(cold.directAsked, 0);
      if (directWorks) {
        EXPECT_GT(cold.directMade, 0);
      }
    }
  }
}

// A short range is read as always: no thread and no second descriptor for it.
TEST_P(ColdSource, AShortRangeIsReadAsAlways) {
  const Run cold = RunAs(true, Req(1001, copy_steps::kDirectReadsFrom - 1, false));
  ASSERT_TRUE(cold.outcome.completed) << cold.outcome.transcript;
  EXPECT_TRUE(SameBytes(cold.destination, Slice(1001, copy_steps::kDirectReadsFrom - 1)));
  EXPECT_EQ(cold.directAsked, 0);
}

// A file system that refuses reads past the cache has the copy read as always.
TEST_P(ColdSource, RefusedDirectReadsReadAsAlways) {
  const std::string request = Req(3, kSize - 2, false);
  const Run cached = RunAs(false, request);
  const Run cold =
      RunAs(true, request, "", [](FaultyFiles& faulty) { faulty.RefuseDirect(EINVAL); });
  ASSERT_TRUE(cold.outcome.completed) << cold.outcome.transcript;
  EXPECT_TRUE(SameBytes(cold.destination, Slice(3, static_cast<std::size_t>(kSize - 2))));
  ExpectSameRuns(cold, cached);
  EXPECT_GT(cold.directAsked, 0);
  EXPECT_EQ(cold.directMade, 0);
}

// A byte that cannot be read, inside a piece, just at one's start, or the range's first: the copy
// fails with 8 where it fails cached, with the same bytes copied before it and the same row.
TEST_P(ColdSource, AReadFailureEndsAsItDoesCached) {
  const std::int64_t first = 5001;
  const std::int64_t count = kSize - first + 1;
  for (const std::int64_t bad : {3 * kPiece + 4321, 2 * kPiece, first - 1, kSize - 1}) {
    SCOPED_TRACE("bad byte at " + std::to_string(bad));
    auto arrange = [&](FaultyFiles& faulty) { faulty.FailReadsAt(bad, EIO); };
    const Run cached = RunAs(false, Req(first, count, true), "former", arrange);
    const Run cold = RunAs(true, Req(first, count, true), "former", arrange);
    EXPECT_EQ(cold.outcome.exitCode, 1);
    EXPECT_TRUE(EndsWith(cold.outcome.transcript, kText8)) << cold.outcome.transcript;
    ExpectSameRuns(cold, cached);
  }
}

// Esc at any of a cold copy's key polls (also those made while it waits for a piece) ends it with
// 12: the former content, then forwards a front part of the range, backwards the prepared zeros
// filled from the back; the reading thread and its descriptors are gone.
TEST_P(ColdSource, EscEndsAColdCopyWithAFrontPart) {
  const std::int64_t first = 777;
  const std::int64_t count = kSize - first + 1;
  const std::string range = Slice(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
  for (const long polls : {1L, 3L, 12L, 40L}) {
    SCOPED_TRACE("Esc after " + std::to_string(polls) + " polls");
    drive.WriteFile("DST.BIN", "former");
    FaultyFiles faulty(drive.Files());
    faulty.LooksColdFor(-1);
    KeyScript keys;
    keys.typeAhead.push_back({polls, 0x1B});
    const CopyOutcome run = RunRequest(faulty, Req(first, count, true), keys);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(EndsWith(run.transcript, kText12)) << run.transcript;
    EXPECT_EQ(faulty.SharedReadsAlive(), 0);
    const std::string written = drive.ReadFile("DST.BIN");
    ASSERT_TRUE(written.starts_with("former"));
    const std::string copied = written.substr(6);
    if (!GetParam()) {
      EXPECT_LT(copied.size(), range.size());
      EXPECT_TRUE(SameBytes(copied, range.substr(0, copied.size())));
    } else {
      // The pattern has no zero byte: what is not zero is the range's own back part, once the
      // zeros are all there (a preparation that writes them may end first).
      ASSERT_LE(copied.size(), range.size());
      if (copied.size() < range.size()) {
        EXPECT_EQ(copied, std::string(copied.size(), '\0'));
        continue;
      }
      const std::size_t filled = copied.find_first_not_of('\0');
      const std::size_t from = filled == std::string::npos ? copied.size() : filled;
      EXPECT_EQ(copied.substr(0, from), std::string(from, '\0'));
      EXPECT_TRUE(SameBytes(copied.substr(from), range.substr(from)));
    }
  }
}

// Ranges that cross holes: the holes read as zeros past the cache are still passed over and left
// holes in the destination, and the bytes read back equal.
TEST_P(ColdSource, RangesAcrossHolesKeepTheirHoles) {
  constexpr std::int64_t kSparseSize = 40 * kMiB;
  const std::string front = PatternBytes(3 * kMiB + 5, 4);
  const std::string middle = PatternBytes(100000, 5);
  const std::string back = PatternBytes(70001, 6);
  const std::int64_t middleAt = 20 * kMiB + 333;
  drive.WriteSparseFile("SRC.BIN", kSparseSize,
                        {{kMiB + 123, front},
                         {middleAt, middle},
                         {kSparseSize - static_cast<std::int64_t>(back.size()), back}});
  source = drive.ReadFile("SRC.BIN");
  const bool keepsHoles = AllocatedBytes(drive.HostPath("SRC.BIN")) < 8 * kMiB;
  struct Case {
    std::int64_t first;
    std::int64_t count;
  } cases[] = {
      {1, kSparseSize},                 // a hole first, data last
      {2 * kMiB + 7, middleAt - kMiB},  // from inside data through a hole into the next data
      {middleAt + 50001, kSparseSize - middleAt - 50000},  // the tail of data, a hole, the end
  };
  for (const Case& c : cases) {
    const std::string request = Req(c.first, c.count, false);
    SCOPED_TRACE(request);
    const Run cached = RunAs(false, request);
    const Run cold = RunAs(true, request);
    ASSERT_TRUE(cold.outcome.completed) << cold.outcome.transcript;
    EXPECT_TRUE(SameBytes(cold.destination, Slice(static_cast<std::size_t>(c.first),
                                                  static_cast<std::size_t>(c.count))));
    ExpectSameRuns(cold, cached);
    // Data of 3.2 MiB, each stretch maybe a block more at either side.
    if (keepsHoles) {
      EXPECT_LE(AllocatedBytes(drive.HostPath("DST.BIN")), 6 * kMiB);
    }
  }
}

}  // namespace
}  // namespace vorn::test
