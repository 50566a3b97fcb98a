// Reading, writing, positioning and cutting files through the host layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_drive.h"

namespace vorn {
namespace {

using test::ShareReadsOf;
using test::TempDrive;

std::string Pattern(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST(FileIo, WriteThenReadBackWithSizePositionAndTruncate) {
  TempDrive drive;
  FileLayer& files = drive.Files();
  FileHandle handle;
  ASSERT_EQ(files.OpenOrCreate("NEW.BIN", handle), 0);
  std::int64_t moved = -1;
  ASSERT_EQ(files.Write(handle, "HELLO WORLD", 11, moved), 0);
  EXPECT_EQ(moved, 11);
  std::int64_t value = -1;
  ASSERT_EQ(files.Position(handle, value), 0);
  EXPECT_EQ(value, 11);
  ASSERT_EQ(files.Seek(handle, 6), 0);
  char part[8] = {};
  ASSERT_EQ(files.Read(handle, part, 8, moved), 0);
  EXPECT_EQ(moved, 5);
  EXPECT_EQ(std::string(part, 5), "WORLD");
  ASSERT_EQ(files.Seek(handle, 5), 0);
  ASSERT_EQ(files.Truncate(handle), 0);
  ASSERT_EQ(files.Size(handle, value), 0);
  EXPECT_EQ(value, 5);
  std::uint8_t byte = 0;
  ASSERT_EQ(files.Seek(handle, 4), 0);
  EXPECT_EQ(files.ReadByte(handle, byte), 0);
  EXPECT_EQ(byte, 'O');
  EXPECT_EQ(files.ReadByte(handle, byte), kEndOfFileStatus);
  ASSERT_EQ(files.Close(handle), 0);
  EXPECT_EQ(drive.ReadFile("NEW.BIN"), "HELLO");
}

// Reads of every size at random places, then windows walked from the end towards the start,
// must return exactly the file's bytes whatever the buffer held before.
TEST(FileIo, BufferedReadsMatchTheFileForwardsBackwardsAndAtRandom) {
  TempDrive drive;
  const std::string content = Pattern(700 * 1024 + 123, 7);
  drive.WriteFile("DATA.BIN", content);
  FileLayer& files = drive.Files();
  FileHandle handle;
  ASSERT_EQ(files.Open("DATA.BIN", OpenMode::kReadOnly, handle), 0);
  const std::int64_t size = static_cast<std::int64_t>(content.size());
  std::mt19937 random(11);
  std::vector<char> got(300 * 1024);
  for (int i = 0; i < 400; ++i) {
    std::int64_t at = static_cast<std::int64_t>(random() % (content.size() + 100));
    std::int64_t sizes[] = {1, 2048, 4096, 70000, 200000};
    std::int64_t count = sizes[random() % 5];
    ASSERT_EQ(files.Seek(handle, at), 0);
    std::int64_t moved = -1;
    ASSERT_EQ(files.Read(handle, got.data(), count, moved), 0);
    std::int64_t expected = std::max<std::int64_t>(0, std::min(count, size - at));
    ASSERT_EQ(moved, expected) << "at " << at << " count " << count;
    ASSERT_EQ(std::string(got.data(), static_cast<std::size_t>(moved)),
              content.substr(static_cast<std::size_t>(std::min(at, size)),
                             static_cast<std::size_t>(moved)))
        << "at " << at << " count " << count;
    std::int64_t position = -1;
    ASSERT_EQ(files.Position(handle, position), 0);
    EXPECT_EQ(position, at + moved);
  }
  for (std::int64_t base = size - 2048; base > -2048; base -= 2046) {
    std::int64_t at = std::max<std::int64_t>(0, base);
    ASSERT_EQ(files.Seek(handle, at), 0);
    std::int64_t moved = -1;
    ASSERT_EQ(files.Read(handle, got.data(), 2048, moved), 0);
    ASSERT_EQ(moved, 2048);
    ASSERT_EQ(std::string(got.data(), 2048), content.substr(static_cast<std::size_t>(at), 2048));
    std::uint8_t byte = 0;
    ASSERT_EQ(files.Seek(handle, at + 17), 0);
    ASSERT_EQ(files.ReadByte(handle, byte), 0);
    ASSERT_EQ(byte, static_cast<std::uint8_t>(content[static_cast<std::size_t>(at + 17)]));
  }
  EXPECT_EQ(files.Close(handle), 0);
}

// Handles on the same file see each other's writes and cuts, whatever their buffers held.
TEST(FileIo, ReadBuffersFollowWritesAndCutsThroughAnyHandle) {
  TempDrive drive;
  const std::string content = Pattern(300000, 3);
  drive.WriteFile("SHARED.BIN", content);
  FileLayer& files = drive.Files();
  FileHandle reader, writer;
  ASSERT_EQ(files.Open("SHARED.BIN", OpenMode::kReadOnly, reader), 0);
  ASSERT_EQ(files.Open("shared.bin", OpenMode::kReadWrite, writer), 0);
  char got[2048];
  std::int64_t moved = 0;
  ASSERT_EQ(files.Read(reader, got, 2048, moved), 0);  // fills the reader's buffer

  ASSERT_EQ(files.Seek(writer, 1000), 0);
  ASSERT_EQ(files.Write(writer, "ABCDEFGH", 8, moved), 0);
  ASSERT_EQ(moved, 8);
  ASSERT_EQ(files.Seek(reader, 998), 0);
  ASSERT_EQ(files.Read(reader, got, 12, moved), 0);
  EXPECT_EQ(std::string(got, 12), content.substr(998, 2) + "ABCDEFGH" + content.substr(1008, 2));

  // The writer's own buffer too.
  ASSERT_EQ(files.Seek(writer, 0), 0);
  ASSERT_EQ(files.Read(writer, got, 2048, moved), 0);
  ASSERT_EQ(files.Seek(writer, 5), 0);
  ASSERT_EQ(files.Write(writer, "zz", 2, moved), 0);
  ASSERT_EQ(files.Seek(writer, 4), 0);
  ASSERT_EQ(files.Read(writer, got, 4, moved), 0);
  EXPECT_EQ(std::string(got, 4), content.substr(4, 1) + "zz" + content.substr(7, 1));

  ASSERT_EQ(files.Seek(writer, 1004), 0);
  ASSERT_EQ(files.Truncate(writer), 0);
  ASSERT_EQ(files.Seek(reader, 1000), 0);
  ASSERT_EQ(files.Read(reader, got, 100, moved), 0);
  EXPECT_EQ(moved, 4);
  EXPECT_EQ(std::string(got, 4), "ABCD");
  std::uint8_t byte = 0;
  EXPECT_EQ(files.ReadByte(reader, byte), kEndOfFileStatus);

  FileHandle again;
  // Opened again without being emptied, then emptied: under every handle.
  ASSERT_EQ(files.OpenOrCreate("SHARED.BIN", again), 0);
  ASSERT_EQ(files.Truncate(again), 0);
  ASSERT_EQ(files.Seek(reader, 0), 0);
  ASSERT_EQ(files.Read(reader, got, 10, moved), 0);
  EXPECT_EQ(moved, 0);
  for (FileHandle handle : {reader, writer, again}) EXPECT_EQ(files.Close(handle), 0);
}

// What this process has read through system calls so far: bytes and calls, as the kernel counts
// them (the reading of the counts itself adds a call or two and a few hundred bytes).
struct ReadCounts {
  std::int64_t bytes = 0;
  std::int64_t calls = 0;
};

ReadCounts ProcessReads() {
  ReadCounts counts;
  int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return counts;
  char text[512] = {};
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return counts;
  std::string all(text, static_cast<std::size_t>(got));
  auto field = [&](const char* name) {
    std::size_t at = all.find(name);
    return at == std::string::npos ? std::int64_t{-1}
                                   : std::stoll(all.substr(at + std::strlen(name)));
  };
  counts.bytes = field("rchar: ");
  counts.calls = field("syscr: ");
  return counts;
}

// A read that does not continue the last one fetches about a page, not a whole buffer; reads
// that go on in one direction fetch ever larger stretches, so that a walk over a file costs few
// system calls in both directions.
TEST(FileIo, ReadFillsStartSmallAndGrowAlongAWalkInEitherDirection) {
  if (ProcessReads().calls <= 0) GTEST_SKIP() << "no /proc/self/io";
  TempDrive drive;
  const std::int64_t size = 1 << 20;
  const std::string content = Pattern(static_cast<std::size_t>(size), 5);
  drive.WriteFile("WALK.BIN", content);
  FileLayer& files = drive.Files();
  FileHandle handle;
  ASSERT_EQ(files.Open("WALK.BIN", OpenMode::kReadOnly, handle), 0);
  char got[2048];
  std::int64_t moved = 0;

  auto lone = [&](std::int64_t at) {
    ReadCounts before = ProcessReads();
    std::uint8_t byte = 0;
    ASSERT_EQ(files.Seek(handle, at), 0);
    ASSERT_EQ(files.ReadByte(handle, byte), 0);
    EXPECT_EQ(byte, static_cast<std::uint8_t>(content[static_cast<std::size_t>(at)]));
    EXPECT_LT(ProcessReads().bytes - before.bytes, 8192) << "a lone byte at " << at;
  };
  lone(500000);
  lone(20000);  // a jump backwards is no walk either

  // Windows of 2048 bytes overlapping by 10, over 600 KiB forwards and then backwards; with fills
  // of a fixed 4 KiB this would take some 300 reads in each direction.
  for (bool forwards : {true, false}) {
    ReadCounts before = ProcessReads();
    const std::int64_t span = 600 * 1024;
    const std::int64_t first = forwards ? 100000 : 100000 + span - 2048;
    for (std::int64_t walked = 0; walked + 2048 <= span; walked += 2038) {
      std::int64_t at = forwards ? first + walked : first - walked;
      ASSERT_EQ(files.Seek(handle, at), 0);
      ASSERT_EQ(files.Read(handle, got, 2048, moved), 0);
      ASSERT_EQ(moved, 2048);
      ASSERT_EQ(std::string(got, 2048), content.substr(static_cast<std::size_t>(at), 2048))
          << (forwards ? "forwards" : "backwards") << " at " << at;
    }
    ReadCounts after = ProcessReads();
    EXPECT_LE(after.calls - before.calls, 20) << (forwards ? "forwards" : "backwards");
    EXPECT_LE(after.bytes - before.bytes, span + 256 * 1024)
        << (forwards ? "forwards" : "backwards");
  }
  EXPECT_EQ(files.Close(handle), 0);
}

// Long walks in both directions through a file out of the page cache, far past the stretches read
// ahead of a backward walk, from the end to the very first byte: every window holds the file's
// bytes, and closing the file in the middle of a read-ahead is safe.
TEST(FileIo, LongWalksReadEveryByteInEitherDirection) {
  TempDrive drive;
  const std::int64_t size = 40 * 1024 * 1024 + 777;
  const std::string content = Pattern(static_cast<std::size_t>(size), 9);
  drive.WriteFile("LONG.BIN", content);
  FileLayer& files = drive.Files();
  std::vector<char> got(2048);
  for (bool forwards : {true, false}) {
    // Out of the page cache (where the system lets it go), so that the walk's read-ahead reads.
    const int fd = open(drive.HostPath("LONG.BIN").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    fsync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    FileHandle handle;
    ASSERT_EQ(files.Open("LONG.BIN", OpenMode::kReadOnly, handle), 0);
    std::int64_t checked = 0;
    for (std::int64_t walked = 0; walked < size; walked += 2040) {
      const std::int64_t at = forwards ? walked : std::max<std::int64_t>(0, size - walked - 2048);
      const std::int64_t count = std::min<std::int64_t>(2048, size - at);
      ASSERT_EQ(files.Seek(handle, at), 0);
      std::int64_t moved = -1;
      ASSERT_EQ(files.Read(handle, got.data(), count, moved), 0);
      ASSERT_EQ(moved, count) << (forwards ? "forwards" : "backwards") << " at " << at;
      ASSERT_EQ(std::memcmp(got.data(), content.data() + at, static_cast<std::size_t>(count)), 0)
          << (forwards ? "forwards" : "backwards") << " at " << at;
      checked = std::max(checked, forwards ? at + count : size - at);
    }
    EXPECT_EQ(checked, size);
    EXPECT_EQ(files.Close(handle), 0);
  }
}

TEST(FileIo, WritingPastTheEndLeavesZerosAndReadingThereFindsTheEnd) {
  TempDrive drive;
  FileLayer& files = drive.Files();
  FileHandle handle;
  ASSERT_EQ(files.OpenOrCreate("HOLE.BIN", handle), 0);
  std::uint8_t byte = 0;
  ASSERT_EQ(files.Seek(handle, 10), 0);
  EXPECT_EQ(files.ReadByte(handle, byte), kEndOfFileStatus);
  std::int64_t moved = -1;
  char none[4];
  EXPECT_EQ(files.Read(handle, none, 4, moved), 0);
  EXPECT_EQ(moved, 0);
  ASSERT_EQ(files.Seek(handle, 5), 0);
  ASSERT_EQ(files.Write(handle, "END", 3, moved), 0);
  EXPECT_EQ(files.Close(handle), 0);
  EXPECT_EQ(drive.ReadFile("HOLE.BIN"), std::string(5, '\0') + "END");
}

// A handle that appends writes at the end as it stands, after what another program appended,
// whatever its position; its position then tells where its last write ended, another handle's
// buffer on the file follows, and the file grows over a hole without losing those bytes.
TEST(FileIo, AppendingWritesGoToTheEndAfterAnotherProgramsBytes) {
  TempDrive drive;
  drive.WriteFile("OUT.BIN", "former");
  FileLayer& files = drive.Files();
  FileHandle out;
  FileHandle reader;
  ASSERT_EQ(files.Open("OUT.BIN", OpenMode::kReadWrite, out), 0);
  ASSERT_EQ(files.Open("OUT.BIN", OpenMode::kReadOnly, reader), 0);
  auto other = [&](const std::string& bytes) {
    const int fd = open(drive.HostPath("OUT.BIN").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  ASSERT_EQ(files.AppendWrites(out, true), 0);
  ASSERT_EQ(files.Seek(out, 6), 0);
  std::int64_t moved = 0;
  ASSERT_EQ(files.Write(out, "one", 3, moved), 0);
  other("OTHER");
  ASSERT_EQ(files.Seek(out, 0), 0);  // the position does not say where appended bytes go
  ASSERT_EQ(files.Write(out, "two", 3, moved), 0);
  std::int64_t position = 0;
  ASSERT_EQ(files.Position(out, position), 0);
  EXPECT_EQ(position, 17);
  // A buffer of the file's bytes on another handle, then a write it must follow.
  std::string seen(17, '\0');
  ASSERT_EQ(files.Seek(reader, 0), 0);
  ASSERT_EQ(files.Read(reader, seen.data(), 17, moved), 0);
  EXPECT_EQ(seen, "formeroneOTHERtwo");
  other("X");
  ASSERT_EQ(files.Write(out, "3", 1, moved), 0);
  std::string again(19, '\0');
  ASSERT_EQ(files.Seek(reader, 0), 0);
  ASSERT_EQ(files.Read(reader, again.data(), 19, moved), 0);
  EXPECT_EQ(moved, 19);
  EXPECT_EQ(again, "formeroneOTHERtwoX3");
  // Grown over a hole after bytes another program appended meanwhile: they stay, never cut.
  other("LATE");
  ASSERT_EQ(files.GrowTo(out, 20), 0);
  ASSERT_EQ(files.GrowTo(out, 40000), 0);
  ASSERT_EQ(files.AppendWrites(out, false), 0);
  ASSERT_EQ(files.Seek(out, 40000), 0);
  ASSERT_EQ(files.Write(out, "end", 3, moved), 0);
  ASSERT_EQ(files.Close(out), 0);
  ASSERT_EQ(files.Close(reader), 0);
  EXPECT_EQ(drive.ReadFile("OUT.BIN"),
            "formeroneOTHERtwoX3LATE" + std::string(40000 - 23, '\0') + "end");
}

TEST(FileIo, ClosedOrUnknownHandlesAndBadArgumentsAreRefused) {
  TempDrive drive;
  drive.WriteFile("A.BIN", "abc");
  FileLayer& files = drive.Files();
  FileHandle closed;
  ASSERT_EQ(files.Open("A.BIN", OpenMode::kReadWrite, closed), 0);
  ASSERT_EQ(files.Close(closed), 0);
  // The next file opened must not be reachable through the handle kept after Close.
  drive.WriteFile("B.BIN", "bcd");
  FileHandle next;
  ASSERT_EQ(files.Open("B.BIN", OpenMode::kReadWrite, next), 0);
  std::uint8_t byte;
  char bytes[4];
  std::int64_t number;
  for (FileHandle handle : {closed, FileHandle{}, FileHandle{99}}) {
    EXPECT_EQ(files.Seek(handle, 0), EBADF);
    EXPECT_EQ(files.ReadByte(handle, byte), EBADF);
    EXPECT_EQ(files.Read(handle, bytes, 1, number), EBADF);
    EXPECT_EQ(files.Write(handle, bytes, 1, number), EBADF);
    EXPECT_EQ(files.Size(handle, number), EBADF);
    EXPECT_EQ(files.Position(handle, number), EBADF);
    EXPECT_EQ(files.Truncate(handle), EBADF);
    EXPECT_EQ(files.Reserve(handle, 1), EBADF);
    EXPECT_EQ(files.Close(handle), EBADF);
  }
  EXPECT_EQ(files.Close(next), 0);
  EXPECT_EQ(drive.ReadFile("B.BIN"), "bcd");
  FileHandle open;
  ASSERT_EQ(files.Open("A.BIN", OpenMode::kReadWrite, open), 0);
  EXPECT_EQ(files.Seek(open, -1), EINVAL);
  EXPECT_EQ(files.Read(open, bytes, -1, number), EINVAL);
  EXPECT_EQ(files.Write(open, bytes, -1, number), EINVAL);
  EXPECT_EQ(files.Reserve(open, -1), EINVAL);
  EXPECT_EQ(files.Close(open), 0);
  EXPECT_EQ(drive.ReadFile("A.BIN"), "abc");
  FileHandle none;
  EXPECT_EQ(files.Open("MISSING.BIN", OpenMode::kReadOnly, none), ENOENT);
  EXPECT_EQ(files.Open("", OpenMode::kReadOnly, none), ENOENT);
  EXPECT_EQ(files.OpenOrCreate("NODIR\\NEW.BIN", none), ENOENT);
}

// Sizes and offsets past 4 GiB, on a sparse file that costs no disk.
TEST(FileIo, FilesBeyondFourGibibytesKeepTheirTrueSizeAndOffsets) {
  TempDrive drive;
  drive.WriteFile("BIG.BIN", "");
  const std::int64_t size = std::int64_t{5} << 30;
  ASSERT_EQ(truncate(drive.HostPath("BIG.BIN").c_str(), size), 0);
  FileLayer& files = drive.Files();
  FoundEntry entry;
  ASSERT_EQ(files.FindFirst("BIG.BIN", entry), 0);
  EXPECT_EQ(entry.size, size);
  FileHandle handle;
  ASSERT_EQ(files.Open("BIG.BIN", OpenMode::kReadWrite, handle), 0);
  std::int64_t value = 0;
  ASSERT_EQ(files.Size(handle, value), 0);
  EXPECT_EQ(value, size);

  const std::int64_t at = (std::int64_t{4} << 30) + 12345;
  ASSERT_EQ(files.Seek(handle, at), 0);
  std::int64_t moved = 0;
  ASSERT_EQ(files.Write(handle, "MARK", 4, moved), 0);
  ASSERT_EQ(files.Position(handle, value), 0);
  EXPECT_EQ(value, at + 4);
  ASSERT_EQ(files.Seek(handle, at - 2), 0);
  char got[8];
  ASSERT_EQ(files.Read(handle, got, 8, moved), 0);
  ASSERT_EQ(moved, 8);
  EXPECT_EQ(std::string(got, 8), std::string("\0\0MARK\0\0", 8));
  ASSERT_EQ(files.Seek(handle, size - 1), 0);
  std::uint8_t byte = 1;
  EXPECT_EQ(files.ReadByte(handle, byte), 0);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(files.ReadByte(handle, byte), kEndOfFileStatus);
  ASSERT_EQ(files.Seek(handle, at + 2), 0);
  ASSERT_EQ(files.Truncate(handle), 0);
  ASSERT_EQ(files.Size(handle, value), 0);
  EXPECT_EQ(value, at + 2);
  EXPECT_EQ(files.Close(handle), 0);

  // Placed where the host sees it too.
  int fd = open(drive.HostPath("BIG.BIN").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char host[2];
  EXPECT_EQ(pread(fd, host, 2, at), 2);
  close(fd);
  EXPECT_EQ(std::string(host, 2), "MA");
}

// Runs writes under a file-size limit, which stands in for a full disk, in a child process so
// that the limit binds no other test; returns what the child put into its results.
std::vector<std::int64_t> UnderSizeLimit(
    rlim_t limit, std::size_t count,
    const std::function<void(FileLayer&, std::vector<std::int64_t>&)>& writes) {
  TempDrive drive;
  std::vector<std::int64_t> results(count, -1);
  int report[2];
  if (pipe(report) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit size{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size) == 0) writes(drive.Files(), results);
    const std::size_t bytes = results.size() * sizeof results[0];
    _exit(write(report[1], results.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 1);
  }
  close(report[1]);
  const ssize_t want = static_cast<ssize_t>(count * sizeof results[0]);
  ssize_t got = child > 0 ? read(report[0], results.data(), static_cast<std::size_t>(want)) : -1;
  close(report[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (got != want || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return results;
}

// A full disk is a short count with status 0, also where room for the blocks was asked for
// first: the writes stop where they would without it.
TEST(FileIo, FullDiskIsReportedAsAShortWrite) {
  for (bool roomFirst : {false, true}) {
    SCOPED_TRACE(roomFirst ? "room set aside first" : "plain writes");
    auto results =
        UnderSizeLimit(10000, 8, [roomFirst](FileLayer& files, std::vector<std::int64_t>& out) {
          FileHandle handle;
          out[0] = files.OpenOrCreate("FULL.BIN", handle);
          if (roomFirst) (void)files.Reserve(handle, 3 * 4096);
          const std::string block(4096, 'b');
          for (int i = 0; i < 3; ++i)
            out[1 + 2 * i] = files.Write(handle, block.data(), 4096, out[2 + 2 * i]);
          std::int64_t size = -1;
          out[7] = files.Size(handle, size) == 0 ? size : -1;
        });
    ASSERT_EQ(results.size(), 8u) << "the child reported nothing";
    EXPECT_EQ(results[0], 0);  // created
    EXPECT_EQ(results[1], 0);  // first block whole
    EXPECT_EQ(results[2], 4096);
    EXPECT_EQ(results[3], 0);  // second block whole
    EXPECT_EQ(results[4], 4096);
    EXPECT_EQ(results[5], 0);  // third block: only what fits below the limit
    EXPECT_EQ(results[6], 10000 - 2 * 4096);
    EXPECT_EQ(results[7], 10000);
  }
}

// Room set aside past the end changes neither the size nor a byte; the disk holds it (where the
// file system can), and the writes then make the file what they make it.
TEST(FileIo, RoomSetAsideLeavesSizeAndBytesToTheWrites) {
  TempDrive drive;
  drive.WriteFile("ROOM.BIN", "HEAD");
  FileLayer& files = drive.Files();
  FileHandle handle;
  ASSERT_EQ(files.Open("ROOM.BIN", OpenMode::kReadWrite, handle), 0);
  ASSERT_EQ(files.Seek(handle, 4), 0);
  constexpr std::int64_t kRoom = std::int64_t{1} << 20;
  const int status = files.Reserve(handle, kRoom);
  EXPECT_TRUE(status == 0 || status == EOPNOTSUPP) << status;
  std::int64_t value = -1;
  ASSERT_EQ(files.Size(handle, value), 0);
  EXPECT_EQ(value, 4);
  ASSERT_EQ(files.Position(handle, value), 0);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(drive.ReadFile("ROOM.BIN"), "HEAD");
  struct stat info {};
  ASSERT_EQ(stat(drive.HostPath("ROOM.BIN").c_str(), &info), 0);
  if (status == 0) {
    EXPECT_GE(static_cast<std::int64_t>(info.st_blocks) * 512, kRoom);
  }

  const std::string tail = Pattern(5000, 3);
  std::int64_t moved = -1;
  ASSERT_EQ(files.Write(handle, tail.data(), 5000, moved), 0);
  EXPECT_EQ(moved, 5000);
  ASSERT_EQ(files.Size(handle, value), 0);
  EXPECT_EQ(value, 5004);
  ASSERT_EQ(files.Close(handle), 0);
  EXPECT_EQ(drive.ReadFile("ROOM.BIN"), "HEAD" + tail);
}

TEST(FileIo, NothingMovedOnAFullDiskIsStillNoFailure) {
  auto results = UnderSizeLimit(100, 3, [](FileLayer& files, std::vector<std::int64_t>& out) {
    FileHandle handle;
    if (files.OpenOrCreate("FULL.BIN", handle) != 0 || files.Seek(handle, 100) != 0) return;
    out[0] = files.Write(handle, "x", 1, out[1]);
    if (files.Position(handle, out[2]) != 0) out[2] = -1;
  });
  ASSERT_EQ(results.size(), 3u) << "the child reported nothing";
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(results[2], 100);  // the position stays where nothing was written
}

// Reads for a thread of its own reach the file the handle opened, through a descriptor opened
// anew, whatever became of its name: renamed away with another file put in its place, or removed.
TEST(FileIo, AnotherDescriptorReadsTheFileTheHandleOpened) {
  const std::string bytes = Pattern(300000, 41);
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "name removed" : "name given to another file");
    TempDrive drive;
    drive.WriteFile("DATA.BIN", bytes);
    FileLayer& files = drive.Files();
    FileHandle handle;
    ASSERT_EQ(files.Open("DATA.BIN", OpenMode::kReadOnly, handle), 0);
    std::unique_ptr<SharedReads> shared;
    ASSERT_EQ(files.ShareReads(handle, shared), 0);
    ASSERT_EQ(files.Close(handle), 0);
    if (removed) {
      ASSERT_EQ(unlink(drive.HostPath("DATA.BIN").c_str()), 0);
    } else {
      ASSERT_EQ(rename(drive.HostPath("DATA.BIN").c_str(), drive.HostPath("OLD.BIN").c_str()), 0);
      drive.WriteFile("DATA.BIN", std::string(bytes.size(), 'x'));
    }
    std::unique_ptr<SharedReads> own;
    ASSERT_EQ(shared->OpenAnother(own), 0);
    ASSERT_NE(own, nullptr);
    shared.reset();  // the new reads stand on their own
    std::string got(bytes.size() + 10, '\0');
    std::int64_t moved = -1;
    ASSERT_EQ(own->ReadAt(1000, got.data(), static_cast<std::int64_t>(got.size()), moved), 0);
    EXPECT_EQ(moved, static_cast<std::int64_t>(bytes.size()) - 1000);
    EXPECT_EQ(got.substr(0, static_cast<std::size_t>(moved)), bytes.substr(1000));
    std::unique_ptr<SharedReads> third;
    ASSERT_EQ(own->OpenAnother(third), 0);  // and so on, from any of them
    ASSERT_EQ(third->ReadAt(0, got.data(), 5, moved), 0);
    EXPECT_EQ(got.substr(0, 5), bytes.substr(0, 5));
  }
}

// What stands in memory, asked without reading anything in: a file just written stands there
// whole, at any offset that is not page-aligned too; pages past its end never do. Read so, its
// bytes are the file's.
TEST(FileIo, SharedReadsTellWhatStandsInMemory) {
  const std::string bytes = Pattern(100000, 43);
  TempDrive drive;
  drive.WriteFile("DATA.BIN", bytes);
  std::unique_ptr<SharedReads> reads;
  ASSERT_EQ(ShareReadsOf(drive.Files(), "DATA.BIN", reads), 0);
  bool whole = false;
  const int status = reads->InMemory(0, static_cast<std::int64_t>(bytes.size()), whole);
  if (status == EOPNOTSUPP) GTEST_SKIP() << "the kernel cannot tell (cachestat)";
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(whole);
  ASSERT_EQ(reads->InMemory(4095, 8194, whole), 0);
  EXPECT_TRUE(whole);
  ASSERT_EQ(reads->InMemory(0, 0, whole), 0);
  EXPECT_TRUE(whole);
  ASSERT_EQ(reads->InMemory(static_cast<std::int64_t>(bytes.size()) + 8192, 4096, whole), 0);
  EXPECT_FALSE(whole);
  EXPECT_EQ(reads->InMemory(-1, 10, whole), EINVAL);
  std::string got(2000, '\0');
  std::int64_t moved = 0;
  ASSERT_EQ(reads->ReadCachedAt(99000, got.data(), 2000, moved), 0);
  EXPECT_EQ(moved, 1000);  // the end of the file
  EXPECT_EQ(got.substr(0, 1000), bytes.substr(99000));
}

}  // namespace
}  // namespace vorn
