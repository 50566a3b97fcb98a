// Searches of sparse files as users have them (a disk image that is mostly holes): the holes a
// search passes unread hold no hit it could have found, and a string that can match zeros is
// looked for in them. The files are real sparse files, their holes also told by the test's layer
// so that the search meets them on any file system; the searches run as a run's do, on every
// usable core.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/faulty_files.h"
#include "support/recording_sink.h"
#include "support/temp_drive.h"

namespace vorn::test {
namespace {

constexpr std::int64_t kHole = std::int64_t{8} << 20;

struct SparseCase {
  std::string string;
  bool jolly;
  std::string tail;       // the data after the hole [0, kHole)
  std::int64_t rangeEnd;  // 0-based, one past the range's last byte
  std::int64_t cap;
  std::vector<std::int64_t> forwards;  // the hits, 1-based, in the order found
  std::vector<std::int64_t> backwards;
};

void RunCases(const std::vector<SparseCase>& cases) {
  for (const SparseCase& c : cases) {
    TempDrive drive;
    drive.WriteSparseFile("DATA.BIN", kHole + static_cast<std::int64_t>(c.tail.size()),
                          {{kHole, c.tail}});
    for (bool reverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.string.size() << "-byte string" << (c.jolly ? " /J" : "")
                                      << " after " << c.tail.size() << " bytes of data, range to "
                                      << c.rangeEnd << (reverse ? " /R" : " forwards"));
      FaultyFiles files(drive.Files());
      files.FakeHole(0, kHole);
      SearchRange range;
      range.end = c.rangeEnd;
      range.len = static_cast<int>(c.string.size());
      range.reverse = reverse;
      RecordingSink sink;
      sink.cap = c.cap;
      const RecordedSearch run =
          RecordSearch(files, "DATA.BIN", range, ShortText(c.string), c.jolly, false, sink);
      ASSERT_EQ(run.openStatus, 0);
      const std::vector<std::int64_t>& expected = reverse ? c.backwards : c.forwards;
      EXPECT_EQ(run.sink.Positions(), expected);
      EXPECT_EQ(run.end, static_cast<std::int64_t>(expected.size()) == c.cap
                             ? SearchEnd::kStopped
                             : SearchEnd::kRangeDone);
    }
  }
}

// A string with a byte no hole holds can only match where data is: data that begins within the
// range's last len - 1 bytes, right after a hole, is still searched.
TEST(SparseFiles, DataInTheRangesLastBytesAfterAHoleIsSearched) {
  constexpr std::int64_t kAll = 1000;
  const std::string zeros(254, '\0');
  const std::string after = std::string("BCD") + std::string(5000, 'x');
  const std::vector<SparseCase> cases = {
      // 8 MiB of hole, then "B": the issue's -x"00 00 42".
      {std::string("\0\0B", 3), false, "B", kHole + 1, kAll, {kHole - 1}, {kHole - 1}},
      {std::string("\0B", 2), false, "B", kHole + 1, kAll, {kHole}, {kHole}},
      {zeros + "B", false, "B", kHole + 1, kAll, {kHole - 253}, {kHole - 253}},
      // The range ends inside the data (/E): only its own bytes count.
      {std::string("\0\0B", 3), false, after, kHole + 1, kAll, {kHole - 1}, {kHole - 1}},
      {std::string("\0\0BC", 4), false, after, kHole + 1, kAll, {}, {}},
      {std::string("\0\0BC", 4), false, after, kHole + 2, kAll, {kHole - 1}, {kHole - 1}},
      {std::string("\0?C", 3), true, after, kHole + 2, kAll, {kHole}, {kHole}},
  };
  RunCases(cases);
}

// With /J the jolly byte matches a zero as any other byte: a string whose other bytes are zeros
// matches all over a hole, which the search must then read. Without /J '?' is a byte of its own,
// which no hole holds.
TEST(SparseFiles, AStringWithTheJollyByteMatchesInAHole) {
  const std::vector<SparseCase> cases = {
      {std::string("\0?", 2), true, "", kHole, 3, {1, 2, 3}, {kHole - 1, kHole - 2, kHole - 3}},
      {std::string("?\0?", 3), true, "", kHole, 3, {1, 2, 3}, {kHole - 2, kHole - 3, kHole - 4}},
      {"??", true, "", kHole, 2, {1, 2}, {kHole - 1, kHole - 2}},
      {std::string("\0?", 2), false, "", kHole, 3, {}, {}},
  };
  RunCases(cases);
}

}  // namespace
}  // namespace vorn::test
