// Reading, writing, positioning and cutting files through the host layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_drive.h"

namespace vorn {
namespace {

using test::TempDrive;

// Checks that what goes through a FileLayer comes back unchanged, on a TempDrive made afresh for
// each test. One test writes a short text and follows position, size and cut through a single
// handle. The other compares many reads with an in-memory copy of the file, whose bytes come from
// a seeded generator, so a failure repeats with the same data and offsets.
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
  ASSERT_EQ(files.Create("NEW.BIN", handle), 0);
  // Starts at -1 so that a call which leaves the count unset cannot pass the check.
  std::int64_t moved = -1;
  ASSERT_EQ(files.Write(handle, "HELLO WORLD", 11, moved), 0);
  EXPECT_EQ(moved, 11);
  std::int64_t value = -1;
  ASSERT_EQ(files.Position(handle, value), 0);
  EXPECT_EQ(value, 11);
  ASSERT_EQ(files.Seek(handle, 6), 0);
  char part[8] = {};
  // Only 5 of the 11 bytes lie past offset 6, so asking for 8 gives a short count with status 0.
  ASSERT_EQ(files.Read(handle, part, 8, moved), 0);
  EXPECT_EQ(moved, 5);
  EXPECT_EQ(std::string(part, 5), "WORLD");
  // Truncate takes no length: it cuts at the current position, so this seek decides the new size.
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
    // Offsets run up to 99 bytes past the end, so reads starting there are covered too.
    std::int64_t at = static_cast<std::int64_t>(random() % (content.size() + 100));
    std::int64_t sizes[] = {1, 2048, 4096, 70000, 200000};
    std::int64_t count = sizes[random() % 5];
    ASSERT_EQ(files.Seek(handle, at), 0);
    std::int64_t moved = -1;
    ASSERT_EQ(files.Read(handle, got.data(), count, moved), 0);
    // At size + 50 the remainder is -50, which the max turns into 0 bytes expected.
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
  // Steps of 2046 make neighbouring windows share 2 bytes; the last base, -1225, is clamped to 0
  // so the first byte is read too.
  for (std::int64_t base = size - 2048; base > -2048; base -= 2046) {
    std::int64_t at = std::max<std::int64_t>(0, base);
    ASSERT_EQ(files.Seek(handle, at), 0);
    std::int64_t moved = -1;
    ASSERT_EQ(files.Read(handle, got.data(), 2048, moved), 0);
    ASSERT_EQ(moved, 2048);
    ASSERT_EQ(std::string(got.data(), 2048), content.substr(static_cast<std::size_t>(at), 2048));
    std::uint8_t byte = 0;
    // Goes back inside the window just read, so ReadByte is checked against the same bytes as
    // Read.
    ASSERT_EQ(files.Seek(handle, at + 17), 0);
    ASSERT_EQ(files.ReadByte(handle, byte), 0);
    ASSERT_EQ(byte, static_cast<std::uint8_t>(content[static_cast<std::size_t>(at + 17)]));
  }
  EXPECT_EQ(files.Close(handle), 0);
}

}  // namespace
}  // namespace vorn
