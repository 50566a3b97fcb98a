// The reads other threads make of an open file: where its holes lie as the file system tells it,
// and data everywhere where the file system cannot tell (lseek refuses SEEK_DATA and SEEK_HOLE
// with EINVAL), so that a search then reads every byte instead of passing any of it by.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/recording_sink.h"
#include "support/temp_drive.h"

namespace {

// While set, lseek answers SEEK_DATA and SEEK_HOLE as a file system without holes does.
std::atomic<bool> gNoHoles{false};

off_t Seek(int fd, off_t offset, int whence) {
  if (gNoHoles.load() && (whence == SEEK_DATA || whence == SEEK_HOLE)) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<off_t>(syscall(SYS_lseek, fd, offset, whence));
}

}  // namespace

// The program's calls of lseek come here: this program's own definition stands in front of the C
// library's.
extern "C" off_t lseek(int fd, off_t offset, int whence) {
  return Seek(fd, offset, whence);
}
extern "C" off64_t lseek64(int fd, off64_t offset, int whence) {
  return Seek(fd, offset, whence);
}

namespace vorn {
namespace {

using test::ShareReadsOf;
using test::TempDrive;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

class NoHoles {
 public:
  NoHoles() { gNoHoles = true; }
  ~NoHoles() { gNoHoles = false; }
  NoHoles(const NoHoles&) = delete;
  NoHoles& operator=(const NoHoles&) = delete;
};

struct Probe {
  std::int64_t from;
  std::int64_t data;  // what NextData answers
  std::int64_t hole;  // what NextHole answers
};

void ExpectAnswers(SharedReads& reads, const std::vector<Probe>& probes) {
  for (const Probe& p : probes) {
    std::int64_t at = -1;
    EXPECT_EQ(reads.NextData(p.from, at), 0);
    EXPECT_EQ(at, p.data) << "next data from " << p.from;
    at = -1;
    EXPECT_EQ(reads.NextHole(p.from, at), 0);
    EXPECT_EQ(at, p.hole) << "next hole from " << p.from;
  }
}

// A file of 3 MiB whose only data is the 8 KiB at 1 MiB (whole blocks, so that the file system
// keeps the rest as holes).
constexpr std::int64_t kSize = 3 * kMiB;
constexpr std::int64_t kData = kMiB;
constexpr std::int64_t kDataEnd = kMiB + 8192;

void WriteSparse(TempDrive& drive) {
  drive.WriteSparseFile("SPARSE.BIN", kSize, {{kData, std::string(8192, 'D')}});
}

TEST(SharedReads, HolesAsTheFileSystemTellsThem) {
  TempDrive drive;
  WriteSparse(drive);
  std::unique_ptr<SharedReads> reads;
  ASSERT_EQ(ShareReadsOf(drive.Files(), "SPARSE.BIN", reads), 0);
  std::int64_t first = -1;
  ASSERT_EQ(reads->NextData(0, first), 0);
  if (first == 0) GTEST_SKIP() << "this file system keeps no holes";
  // Past the last data, and past the end, the answers are the size or the place asked about.
  ExpectAnswers(*reads, {{0, kData, 0},
                         {kData - 1, kData, kData - 1},
                         {kData, kData, kDataEnd},
                         {kData + 100, kData + 100, kDataEnd},
                         {kDataEnd, kSize, kDataEnd},
                         {kSize - 1, kSize, kSize - 1},
                         {kSize, kSize, kSize},
                         {kSize + 10, kSize + 10, kSize + 10}});
}

TEST(SharedReads, AFileSystemThatCannotTellHolesHasDataEverywhere) {
  TempDrive drive;
  WriteSparse(drive);
  NoHoles noHoles;
  std::unique_ptr<SharedReads> reads;
  ASSERT_EQ(ShareReadsOf(drive.Files(), "SPARSE.BIN", reads), 0);
  ExpectAnswers(*reads, {{0, 0, kSize},
                         {kData - 1, kData - 1, kSize},
                         {kDataEnd, kDataEnd, kSize},
                         {kSize - 1, kSize - 1, kSize},
                         {kSize, kSize, kSize},
                         {kSize + 10, kSize + 10, kSize + 10}});
  std::string bytes(16, '?');
  std::int64_t moved = 0;
  ASSERT_EQ(reads->ReadAt(kData - 8, bytes.data(), 16, moved), 0);
  EXPECT_EQ(moved, 16);
  EXPECT_EQ(bytes, std::string(8, '\0') + std::string(8, 'D'));
}

// The search of a long file there, with a string no hole could match: every byte is read, and
// the hit in the middle of the data is found in either direction.
TEST(SharedReads, ASearchWhereHolesCannotBeToldFindsEveryHit) {
  TempDrive drive;
  std::string data(5 * kMiB, 'x');
  const std::vector<std::int64_t> hits = {2 * kMiB + 77, 4 * kMiB + 5};
  for (std::int64_t at : hits) data.replace(static_cast<std::size_t>(at), 3, "KEY");
  drive.WriteFile("DATA.BIN", data);
  NoHoles noHoles;
  for (bool reverse : {false, true}) {
    SearchRange range;
    range.end = static_cast<std::int64_t>(data.size());
    range.len = 3;
    range.reverse = reverse;
    const test::RecordedSearch run =
        test::RecordSearch(drive.Files(), "DATA.BIN", range, ShortText("KEY"));
    EXPECT_EQ(run.openStatus, 0);
    EXPECT_EQ(run.end, SearchEnd::kRangeDone);
    const std::vector<std::int64_t> expected =
        reverse ? std::vector<std::int64_t>{hits[1] + 1, hits[0] + 1}
                : std::vector<std::int64_t>{hits[0] + 1, hits[1] + 1};
    EXPECT_EQ(run.sink.Positions(), expected) << (reverse ? "/R" : "forwards");
  }
}

}  // namespace
}  // namespace vorn
