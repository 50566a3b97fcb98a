// The footer a copy runs through: the first occurrence that begins at or after a place and ends
// by a limit, found in blocks read forwards, with the keys polled between blocks.
#include "search/footer.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "support/faulty_files.h"
#include "support/temp_drive.h"

namespace vorn {
namespace {

using test::TempDrive;

// A pace that counts its polls and says to stop at the one given (0: never).
class CountingPace final : public SearchPace {
 public:
  explicit CountingPace(int stopAt = 0) : stopAt_(stopAt) {}
  bool PollKeys(int) override { return ++polls != stopAt_; }
  void Progress(std::int64_t, std::int64_t) override {}
  int polls = 0;

 private:
  int stopAt_;
};

struct Found {
  FooterEnd end;
  std::int64_t at;  // offset just past the footer, or -1
  int polls;
};

Found Find(FileLayer& files, const std::string& footer, std::int64_t from, std::int64_t limit,
           bool jolly = false, bool fold = false, int stopAt = 0) {
  FileHandle file;
  EXPECT_EQ(files.Open("DATA.BIN", OpenMode::kReadOnly, file), 0);
  FooterFinder finder = PrepareFooter(ShortText(footer), jolly, fold);
  CountingPace pace(stopAt);
  std::int64_t at = -7;
  const FooterEnd end = FindFooter(files, file, finder, from, limit, pace, at);
  EXPECT_EQ(files.Close(file), 0);
  return {end, at, pace.polls};
}

// Zeros with the pieces at their offsets.
std::string Bytes(std::size_t size, std::initializer_list<std::pair<std::size_t, std::string>> at) {
  std::string data(size, '\0');
  for (const auto& [offset, text] : at) data.replace(offset, text.size(), text);
  return data;
}

TEST(Footer, FirstOccurrenceWithinTheStretch) {
  constexpr std::size_t kSize = 9 * 1024 * 1024;
  const std::string data =
      Bytes(kSize, {{100, "END"},
                    {65'636, "END"},  // across the end of the first block read from 101
                    {2'000'000, "E?D"},
                    {kSize - 3, "END"}});
  TempDrive drive;
  drive.WriteFile("DATA.BIN", data);
  FileLayer& files = drive.Files();
  const struct {
    std::int64_t from, limit;
    FooterEnd end;
    std::int64_t at;
  } cases[] = {
      {0, kSize, FooterEnd::kFound, 103},
      {100, kSize, FooterEnd::kFound, 103},       // beginning at from itself
      {101, kSize, FooterEnd::kFound, 65'639},    // the bytes of one block and the next
      {0, 103, FooterEnd::kFound, 103},           // ending at the limit
      {0, 102, FooterEnd::kMissing, -1},          // one byte short
      {66'000, kSize, FooterEnd::kFound, kSize},  // in a block of the largest size
      {66'000, kSize - 1, FooterEnd::kMissing, -1},
      {kSize - 2, kSize, FooterEnd::kMissing, -1},  // less than the footer left
      {kSize, kSize, FooterEnd::kMissing, -1},
  };
  for (const auto& c : cases) {
    const Found found = Find(files, "END", c.from, c.limit);
    EXPECT_EQ(found.end, c.end) << c.from << " " << c.limit;
    EXPECT_EQ(found.at, c.at) << c.from << " " << c.limit;
  }
  // With /J the footer's "?" takes any byte, with the fold any letter's case.
  EXPECT_EQ(Find(files, "E?D", 101, kSize, true).at, 65'639);
  EXPECT_EQ(Find(files, "E?D", 101, kSize).at, 2'000'003);
  EXPECT_EQ(Find(files, "end", 101, kSize, false, true).at, 65'639);
  EXPECT_EQ(Find(files, "end", 0, kSize).end, FooterEnd::kMissing);
}

TEST(Footer, KeysPolledAfterEveryBlockAndTheStopHeard) {
  constexpr std::size_t kSize = 12 * 1024 * 1024;
  TempDrive drive;
  drive.WriteFile("DATA.BIN", Bytes(kSize, {}));
  // Blocks of 64 KiB doubling to 4 MiB: 64K + 128K + ... + 4M covers 8 MiB - 64 KiB in 7 blocks,
  // then 4 MiB blocks; every block without the footer is followed by a poll.
  const Found whole = Find(drive.Files(), "END", 0, kSize);
  EXPECT_EQ(whole.end, FooterEnd::kMissing);
  EXPECT_EQ(whole.polls, 9);
  const Found stopped = Find(drive.Files(), "END", 0, kSize, false, false, 3);
  EXPECT_EQ(stopped.end, FooterEnd::kStopped);
  EXPECT_EQ(stopped.polls, 3);
}

TEST(Footer, HolesPassedUnreadUnlessTheFooterCanMatchZeros) {
  constexpr std::int64_t kMiB = 1024 * 1024;
  constexpr std::int64_t kSize = 256 * kMiB;
  constexpr std::int64_t kTail = 200 * kMiB;  // the data after the first hole
  TempDrive drive;
  // "\0END" begins in the hole's last byte; "ZZ" lies past a second hole, at the end.
  drive.WriteSparseFile("DATA.BIN", kSize, {{kTail, "END"}, {kSize - 2, "ZZ"}});
  {
    FileHandle probe;
    std::int64_t first = -1;
    ASSERT_EQ(drive.Files().Open("DATA.BIN", OpenMode::kReadOnly, probe), 0);
    ASSERT_EQ(drive.Files().NextData(probe, 0, first), 0);
    ASSERT_EQ(drive.Files().Close(probe), 0);
    if (first == 0) GTEST_SKIP() << "this file system keeps no holes";
  }
  test::FaultyFiles counted(drive.Files());
  const struct {
    std::string footer;
    bool jolly;
    std::int64_t from, limit;
    FooterEnd end;
    std::int64_t at;
    long mostReads;  // blocks are 4 MiB at most: reading the first hole would take 50 or more
  } cases[] = {
      {"END", false, 0, kSize, FooterEnd::kFound, kTail + 3, 2},
      {std::string("\0END", 4), false, 0, kSize, FooterEnd::kFound, kTail + 3, 2},
      {"ZZ", false, 0, kSize, FooterEnd::kFound, kSize, 4},
      {"ZZ", false, 0, kSize - 1, FooterEnd::kMissing, -1, 4},
      {"END", false, kTail + 1, kSize, FooterEnd::kMissing, -1, 4},
      // Zeros can match these: the hole is read, and they are found in it.
      {std::string("\0\0", 2), false, kTail - 10, kSize, FooterEnd::kFound, kTail - 8, 1},
      {"??", true, kTail - 10, kSize, FooterEnd::kFound, kTail - 8, 1},
      {std::string("?\0", 2), true, 5, kSize, FooterEnd::kFound, 7, 1},
  };
  for (const auto& c : cases) {
    counted.ResetCounts();
    const Found found = Find(counted, c.footer, c.from, c.limit, c.jolly);
    EXPECT_EQ(found.end, c.end) << c.footer << " " << c.from << " " << c.limit;
    EXPECT_EQ(found.at, c.at) << c.footer << " " << c.from << " " << c.limit;
    EXPECT_LE(counted.Calls(test::FileOp::kRead), c.mostReads) << c.footer << " " << c.from;
  }
}

TEST(Footer, AReadThatFailsOrComesShort) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", Bytes(300'000, {{200'000, "END"}}));
  test::FaultyFiles failing(drive.Files());
  failing.FailCall(test::FileOp::kRead, 2, EIO);
  EXPECT_EQ(Find(failing, "END", 0, 300'000).end, FooterEnd::kReadFailed);
  // A file shorter than the limit the caller took: it shrank.
  EXPECT_EQ(Find(drive.Files(), "END", 210'000, 400'000).end, FooterEnd::kReadFailed);
}

}  // namespace
}  // namespace vorn
