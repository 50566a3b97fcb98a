// A program that takes no lock appends to the destination while a copy writes it: whatever it
// wrote stays where it went, never cut and never written over. Its bytes are appended for real,
// through the host, at the call of the copy's file layer that the case names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "copy/copy_steps.h"
#include "copy_harness.h"
#include "support/faulty_files.h"
#include "support/forwarding_files.h"

namespace vorn::test {
namespace {

constexpr std::int64_t kT = kCopyTransferSize;

// Appends bytes to the host file as a program of its own would: opened for appending, written,
// closed, no lock asked for.
void AppendAsAnotherProgram(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(close(fd), 0);
}

class UnlockedWriterTest : public CopyFixture {
 protected:
  void SetUp() override {
    MakeSource(static_cast<std::size_t>(3 * kT + 5000), 41);
    drive.WriteFile("DST.BIN", "former");
  }
  // The whole source appended, forwards or backwards.
  static std::string Req(bool reverse) {
    return "src.bin dst.bin/A/C" + std::to_string(3 * kT + 5000) + "/I1" + (reverse ? "/R" : "");
  }
  void AppendAt(FaultyFiles& faulty, FileOp op, long nth) {
    faulty.OnCall(op, nth, [this] { AppendAsAnotherProgram(drive.HostPath("DST.BIN"), other); });
  }
  std::string Range(std::int64_t from, std::int64_t count) const {
    return source.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
  }
  static std::string Zeros(std::int64_t count) {
    return std::string(static_cast<std::size_t>(count), '\0');
  }
  const std::string other = "bytes of a program that takes no lock";
};

// Forwards, each transfer goes to the end as it then stands: the other program's bytes stay
// between the transfers before and after them. Backwards the zeros are prepared at the end as it
// stands when they are added, and filled where they went; bytes appended while the copy fills them
// follow them.
TEST_F(UnlockedWriterTest, BytesAppendedDuringACopyStayWhereTheyWent) {
  const std::int64_t size = 3 * kT + 5000;
  struct Case {
    const char* label;
    bool reverse;
    FileOp op;
    long nth;
    bool reserveRefused;
    std::string expected;
  };
  const Case cases[] = {
      {"forwards, between the first transfers", false, FileOp::kWrite, 2, false,
       "former" + Range(0, kT) + other + Range(kT, size - kT)},
      {"forwards, after the end was learned and before the first transfer", false, FileOp::kWrite,
       1, false, "former" + other + Range(0, size)},
      {"backwards, before the zeros' room is set aside", true, FileOp::kAllocate, 1, false,
       "former" + other + Range(0, size)},
      {"backwards, before the zeros are written", true, FileOp::kWrite, 1, true,
       "former" + other + Range(0, size)},
      {"backwards, while the zeros are filled", true, FileOp::kWrite, 2, false,
       "former" + Range(0, size) + other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    drive.WriteFile("DST.BIN", "former");
    FaultyFiles faulty(drive.Files());
    if (c.reserveRefused) faulty.FailCall(FileOp::kAllocate, 1, EOPNOTSUPP);
    AppendAt(faulty, c.op, c.nth);
    const CopyOutcome run = RunRequest(faulty, Req(c.reverse));
    EXPECT_TRUE(run.completed) << run.transcript;
    EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), c.expected));
  }
}

// Forwards over a hole of the source, the destination is grown past the hole, never cut: bytes
// another program appended at the end of the data before it stay, in the hole's place, and the
// data after the hole follows where the end then stands.
TEST_F(UnlockedWriterTest, BytesAppendedBeforeAHoleIsPassedStay) {
  constexpr std::int64_t kHoleAt = 2 * kT;
  constexpr std::int64_t kSize = 4 * kT;
  const std::string front = PatternBytes(static_cast<std::size_t>(kHoleAt), 7);
  const std::string back = PatternBytes(static_cast<std::size_t>(kT), 8);
  drive.WriteSparseFile("SRC.BIN", kSize, {{0, front}, {kSize - kT, back}});
  struct stat info {};
  ASSERT_EQ(stat(drive.HostPath("SRC.BIN").c_str(), &info), 0);
  if (info.st_blocks * 512 >= kSize) GTEST_SKIP() << "the file system keeps no holes";
  FaultyFiles faulty(drive.Files());
  AppendAt(faulty, FileOp::kGrowTo, 1);
  const CopyOutcome run = RunRequest(faulty, "src.bin dst.bin/A/C" + std::to_string(kSize) + "/I1");
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_EQ(faulty.Calls(FileOp::kGrowTo), 1);
  const std::int64_t hole = kSize - kT - kHoleAt;
  EXPECT_TRUE(SameBytes(
      drive.ReadFile("DST.BIN"),
      "former" + front + other + Zeros(hole - static_cast<std::int64_t>(other.size())) + back));
}

// Zeros written one transfer after the other that another program's bytes came between are no
// longer one stretch the copy could fill: the preparation fails with 10 before anything is filled,
// and every byte stays as it went.
TEST_F(UnlockedWriterTest, BytesAppendedBetweenTheZerosEndThePreparation) {
  FaultyFiles faulty(drive.Files());
  faulty.FailCall(FileOp::kAllocate, 1, EOPNOTSUPP);
  AppendAt(faulty, FileOp::kWrite, 2);
  const CopyOutcome run = RunRequest(faulty, Req(true));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(EndsWith(run.transcript, kText10)) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "former" + Zeros(kT) + other + Zeros(kT)));
}

// The zeros' room set aside and the file grown over it, while another program had appended in
// between (its bytes land among the zeros, as when it writes between the look at the end and the
// growth): where the file system tells written bytes from room set aside, they are found and never
// filled over; the preparation fails with 10.
class AppendsBeforeTheGrowth final : public ForwardingFiles {
 public:
  AppendsBeforeTheGrowth(FileLayer& inner, std::string path, std::string bytes)
      : ForwardingFiles(inner), path_(std::move(path)), bytes_(std::move(bytes)) {}
  int Allocate(FileHandle h, std::int64_t count) override {
    std::int64_t at = 0;
    if (int status = inner_.Position(h, at); status != 0) return status;
    if (int status = inner_.Allocate(h, count); status != 0) return status;
    const int fd = open(path_.c_str(), O_WRONLY);
    if (fd < 0) return errno;
    const bool whole =
        pwrite(fd, bytes_.data(), bytes_.size(), at) == static_cast<ssize_t>(bytes_.size());
    close(fd);
    return whole ? 0 : EIO;
  }
  int Reserve(FileHandle h, std::int64_t count) override { return inner_.Reserve(h, count); }
  int NextData(FileHandle h, std::int64_t from, std::int64_t& at) override {
    return inner_.NextData(h, from, at);
  }
  int NextHole(FileHandle h, std::int64_t from, std::int64_t& at) override {
    return inner_.NextHole(h, from, at);
  }

 private:
  std::string path_;
  std::string bytes_;
};

// Whether the drive's file system tells room set aside from written bytes (SEEK_DATA).
bool TellsRoomFromData(const TempDrive& drive) {
  const std::string path = drive.HostPath("PROBE.BIN");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool tells = write(fd, "x", 1) == 1 && fallocate(fd, 0, 4096, 65536) == 0 &&
                     lseek(fd, 4096, SEEK_DATA) < 0 && errno == ENXIO;
  close(fd);
  unlink(path.c_str());
  return tells;
}

TEST_F(UnlockedWriterTest, AnotherProgramsBytesAmongTheZerosAreNeverFilledOver) {
  if (!TellsRoomFromData(drive)) GTEST_SKIP() << "the file system tells no room from data";
  // Past the block the former content shares with the zeros, so that the file system can tell.
  const std::string bytes = PatternBytes(3 * 4096, 5);
  AppendsBeforeTheGrowth files(drive.Files(), drive.HostPath("DST.BIN"), bytes);
  const CopyOutcome run = RunRequest(files, Req(true));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(EndsWith(run.transcript, kText10)) << run.transcript;
  EXPECT_TRUE(
      SameBytes(drive.ReadFile("DST.BIN"),
                "former" + bytes + Zeros(3 * kT + 5000 - static_cast<std::int64_t>(bytes.size()))));
}

}  // namespace
}  // namespace vorn::test
