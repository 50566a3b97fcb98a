// The hits the search hands on: which are found, in what order, with what bytes, and where the
// search stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "search/search_harness.h"
#include "support/faulty_files.h"
#include "support/recording_sink.h"
#include "support/temp_drive.h"

namespace vorn::test {
namespace {

TEST(HitLoop, FindsEveryOccurrenceInSearchOrder) {
  struct Case {
    std::string data, string;
    bool reverse;
    std::int64_t cap;
    std::vector<std::int64_t> positions;
  };
  std::string straddle(5000, 'x');
  straddle.replace(2046, 3, "ABC");  // across the first two forward windows
  std::string straddleBack(5000, 'x');
  straddleBack.replace(2952, 3, "ABC");  // the first backward window's first bytes
  straddleBack.replace(905, 3, "ABC");   // across the second and third backward windows
  const std::vector<Case> cases = {
      {"xABCxxABC", "ABC", false, 5, {2, 7}},
      {"xABCxxABC", "ABC", true, 5, {7, 2}},
      {"AAAA", "AA", false, 3, {1, 2, 3}},
      {"AAAA", "AA", true, 3, {3, 2, 1}},
      {"xABCxxABC", "ABC", false, 1, {2}},
      {"xABCxxABC", "ABC", true, 1, {7}},
      {straddle, "ABC", false, 5, {2047}},
      {straddle, "ABC", true, 5, {2047}},
      {straddleBack, "ABC", true, 5, {2953, 906}},
      {straddleBack, "ABC", false, 5, {906, 2953}},
      {"AB?AB", "B?A", false, 5, {2}},  // '?' is an ordinary byte without jolly
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", c.data);
    SearchOf search = WholeFile(drive, c.string);
    search.range.reverse = c.reverse;
    search.cap = c.cap;
    RecordedSearch run = RunSearchOn(drive, search);
    SCOPED_TRACE(testing::Message() << c.string << (c.reverse ? " /R" : "") << " cap " << c.cap);
    EXPECT_EQ(run.sink.Positions(), c.positions);
    // The cap stops the search at once; without it the whole range is tested.
    EXPECT_EQ(run.end, static_cast<std::int64_t>(c.positions.size()) == c.cap
                           ? SearchEnd::kStopped
                           : SearchEnd::kRangeDone);
  }
}

TEST(HitLoop, ARangeShorterThanTheStringHoldsNoCandidate) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xxABCxx");
  SearchOf search = WholeFile(drive, "ABC");
  search.range.start = 2;
  search.range.end = 4;  // "AB"
  for (bool reverse : {false, true}) {
    search.range.reverse = reverse;
    RecordedSearch run = RunSearchOn(drive, search);
    EXPECT_EQ(run.end, SearchEnd::kRangeDone);
    EXPECT_TRUE(run.sink.Positions().empty());
  }
}

// The sink gets the file's own bytes, whatever the matcher folded or masked to find them.
TEST(HitLoop, HitsCarryTheFilesBytes) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN",
                  "xxab\x07"
                  "c\xC8xAB?C\xC8");
  SearchOf search = WholeFile(drive, "aB??\xC8");
  search.jolly = true;
  search.fold = true;
  search.cap = 5;
  RecordedSearch run = RunSearchOn(drive, search);
  const std::vector<SinkEvent> hits = run.sink.Of(SinkEvent::kHit);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].value, 3);
  EXPECT_EQ(hits[0].bytes,
            "ab\x07"
            "c\xC8");
  EXPECT_EQ(hits[1].value, 9);
  EXPECT_EQ(hits[1].bytes, "AB?C\xC8");
}

// A sink that says stop at a hit ends the search there: nothing more is read or told.
TEST(HitLoop, TheSinkStopsTheSearch) {
  TempDrive drive;
  std::string data(9000, 'x');
  for (std::size_t at : {100, 2500, 6000}) data.replace(at, 3, "ABC");
  drive.WriteFile("DATA.BIN", data);
  for (bool reverse : {false, true}) {
    SearchOf search = WholeFile(drive, "ABC");
    search.range.reverse = reverse;
    search.cap = 2;
    RecordedSearch run = RunSearchOn(drive, search);
    EXPECT_EQ(run.end, SearchEnd::kStopped);
    ASSERT_FALSE(run.sink.events.empty());
    EXPECT_EQ(run.sink.events.back().kind, SinkEvent::kHit);
    const std::vector<std::int64_t> expected =
        reverse ? std::vector<std::int64_t>{6001, 2501} : std::vector<std::int64_t>{101, 2501};
    EXPECT_EQ(run.sink.Positions(), expected);
  }
}
// The search returns why it stopped: the range done, the sink's answer at a hit or at a poll, a
// read that failed, or the close after the last window that failed, whose status the reader
// keeps. The last window's hits are not handed on when its file could not be closed.
TEST(HitLoop, ReturnsWhyItStopped) {
  TempDrive drive;
  std::string data(9000, 'x');
  for (std::size_t at : {100, 2500, 8990}) data.replace(at, 3, "ABC");
  drive.WriteFile("DATA.BIN", data);
  struct Case {
    std::string name;
    std::int64_t cap;
    long stopAtPoll;
    FileOp failing;  // its first call fails with EIO; kNoteTypedName: none
    SearchEnd end;
    std::vector<std::int64_t> hits;
  };
  constexpr std::int64_t kAll = 99;
  const std::vector<Case> cases = {
      {"the range", kAll, 0, FileOp::kNoteTypedName, SearchEnd::kRangeDone, {101, 2501, 8991}},
      {"the cap", 2, 0, FileOp::kNoteTypedName, SearchEnd::kStopped, {101, 2501}},
      {"a poll", kAll, 2, FileOp::kNoteTypedName, SearchEnd::kStopped, {101}},
      {"a read", kAll, 0, FileOp::kRead, SearchEnd::kReadFailed, {}},
      {"the close", kAll, 0, FileOp::kClose, SearchEnd::kCloseFailed, {101, 2501}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFiles files(drive.Files());
    if (c.failing != FileOp::kNoteTypedName) files.FailCall(c.failing, 1, EIO);
    SearchOf search = WholeFile(drive, "ABC");
    search.cap = c.cap;
    RecordingSink sink;
    sink.cap = c.cap;
    sink.stopAtPoll = c.stopAtPoll;
    RecordedSearch run = RunSearchOn(drive, search, sink, &files);
    EXPECT_EQ(run.end, c.end);
    EXPECT_EQ(run.sink.Positions(), c.hits);
    EXPECT_EQ(run.closeStatus, c.end == SearchEnd::kCloseFailed ? EIO : 0);
  }
}

TEST(HitLoop, PositionsPastTwoGibibytes) {
  TempDrive drive;
  const std::int64_t size = (std::int64_t{3} << 30) + 10;  // sparse: zeros but for the hits
  drive.WriteSparseFile("DATA.BIN", size, {{size - 3000, "ABC"}, {size - 6, "ABC"}});
  for (bool reverse : {false, true}) {
    SearchOf search;
    search.string = "ABC";
    search.range = {size - 5000, size, 3, reverse};
    search.cap = 5;
    RecordedSearch run = RunSearchOn(drive, search);
    EXPECT_EQ(run.end, SearchEnd::kRangeDone);
    std::vector<std::int64_t> expected = {size - 2999, size - 5};
    if (reverse) std::swap(expected[0], expected[1]);
    EXPECT_EQ(run.sink.Positions(), expected);
  }
}

// Every hit's bytes are the file's at its position.
void ExpectHitBytes(const RecordedSearch& run, const std::string& data, std::size_t len) {
  for (const SinkEvent& hit : run.sink.Of(SinkEvent::kHit)) {
    ASSERT_EQ(hit.bytes, data.substr(hit.value - 1, len)) << "hit at " << hit.value;
  }
}

TEST(HitLoop, AgreesWithANaiveSearchInEveryMode) {
  std::mt19937 random(20261222);
  const std::vector<std::string> alphabets = {"AB", "ABa?", "Ab?\xE0", "A"};
  for (int round = 0; round < 160; ++round) {
    const std::string& alphabet = alphabets[round % alphabets.size()];
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    std::size_t size = std::uniform_int_distribution<std::size_t>(1, 7000)(random);
    std::string data(size, ' ');
    for (char& c : data) c = alphabet[pick(random)];
    std::size_t len = round % 7 == 0 ? std::uniform_int_distribution<std::size_t>(40, 255)(random)
                                     : std::uniform_int_distribution<std::size_t>(1, 8)(random);
    std::string string(len, ' ');
    for (char& c : string) c = alphabet[pick(random)];
    // Often a string taken from the file itself, so that long strings hit too.
    if (round % 2 == 1 && len <= size) {
      string = data.substr(std::uniform_int_distribution<std::size_t>(0, size - len)(random), len);
      if (round % 4 == 1) string[len / 2] = '?';
    }

    TempDrive drive;
    drive.WriteFile("DATA.BIN", data);
    SearchOf search = WholeFile(drive, string);
    search.range.reverse = (round & 1) != 0;
    search.fold = (round & 2) != 0;  // the string in the case it was typed in
    search.jolly = (round & 4) != 0 && string.find('?') != std::string::npos;
    if (round % 3 == 0) {
      search.range.start = std::uniform_int_distribution<std::int64_t>(0, size - 1)(random);
      search.range.end =
          std::uniform_int_distribution<std::int64_t>(search.range.start + 1, size)(random);
    }
    const std::int64_t caps[] = {1, 3, 40, 2147483647};
    search.cap = caps[(round / 8) % 4];
    std::vector<std::int64_t> expected = ReferenceHits(data, search);

    RecordedSearch run = RunSearchOn(drive, search);
    SCOPED_TRACE(testing::Message()
                 << "round " << round << " size " << size << " len " << len << " range "
                 << search.range.start << ".." << search.range.end
                 << (search.range.reverse ? " /R" : "") << (search.fold ? " /I" : "")
                 << (search.jolly ? " /J" : "") << " cap " << search.cap);
    ASSERT_EQ(run.sink.Positions(), expected);
    ExpectHitBytes(run, data, len);
  }
}

// Ranges of many windows, where the windows without a match are scanned in stretches read at
// once: hits planted next to every multiple of 64 KiB (the stretches' edges fall on window
// edges, which lie anywhere) and at random, found as a byte-by-byte search finds them.
TEST(HitLoop, AgreesWithANaiveSearchOverLongRanges) {
  std::mt19937 random(20261223);
  const std::vector<std::string> strings = {"Q", "QzQ", "Q?Q", std::string(255, 'Q')};
  for (int round = 0; round < 16; ++round) {
    const std::size_t size =
        700 * 1024 + std::uniform_int_distribution<std::size_t>(0, 9000)(random);
    std::string data(size, ' ');
    for (char& c : data) c = static_cast<char>('a' + random() % 20);  // never 'q' or 'z'
    std::string string = strings[round % strings.size()];
    std::vector<std::size_t> places;
    for (std::size_t at = 64 * 1024; at < size; at += 64 * 1024) {
      for (int d : {-300, -3, 0, 2, 257}) places.push_back(at + d);
    }
    for (int i = 0; i < 12; ++i) places.push_back(random() % size);
    const std::string planted = string == "Q?Q" ? "QzQ" : string;
    for (std::size_t at : places) {
      if (at + planted.size() <= size) data.replace(at, planted.size(), planted);
    }
    TempDrive drive;
    drive.WriteFile("DATA.BIN", data);
    SearchOf search = WholeFile(drive, string);
    search.range.reverse = (round & 1) != 0;
    search.fold = (round & 2) != 0;
    search.jolly = string.find('?') != std::string::npos;
    if (round % 3 == 0) {
      search.range.start = std::uniform_int_distribution<std::int64_t>(0, 70000)(random);
      search.range.end = static_cast<std::int64_t>(size) -
                         std::uniform_int_distribution<std::int64_t>(0, 70000)(random);
    }
    search.cap = 2147483647;
    std::vector<std::int64_t> expected = ReferenceHits(data, search);
    RecordedSearch run = RunSearchOn(drive, search);
    SCOPED_TRACE(testing::Message()
                 << "round " << round << " size " << size << " string " << string.size()
                 << " bytes, range " << search.range.start << ".." << search.range.end
                 << (search.range.reverse ? " /R" : "") << (search.fold ? " /I" : ""));
    ASSERT_EQ(run.end, SearchEnd::kRangeDone);
    ASSERT_GT(expected.size(), 20U);
    ASSERT_EQ(run.sink.Positions(), expected);
    ExpectHitBytes(run, data, string.size());
  }
}

// The first and the last start position of a window: every window of a range of several
// stretches read at once holds one hit, there and nowhere else, so that no window can be passed
// over in place without losing it. Windows lie where the overlap puts them: forwards window k
// begins at start + k * step, backwards it ends at end - k * step, step being 2048 - (len - 1).
TEST(HitLoop, HitsOnTheFirstAndTheLastCandidateOfEveryWindow) {
  for (std::size_t len : {1u, 3u, 255u}) {
    const std::int64_t step = kWindowSize - static_cast<std::int64_t>(len - 1);
    for (bool reverse : {false, true}) {
      for (bool last : {false, true}) {
        const std::int64_t start = 5, end = 400 * 1024 + 17;
        std::string data(end + 9, 'x');
        const std::string string(len, 'Q');
        for (std::int64_t k = 0;; ++k) {
          // The window's first byte, in file order.
          const std::int64_t base = reverse ? end - k * step - kWindowSize : start + k * step;
          if (base < start || base + kWindowSize > end) break;  // full windows only
          // Forwards the last candidate of a window ends on its last byte; backwards the search
          // meets the last byte first.
          const std::int64_t at = last ? base + kWindowSize - static_cast<std::int64_t>(len) : base;
          data.replace(at, len, string);
        }
        TempDrive drive;
        drive.WriteFile("DATA.BIN", data);
        SearchOf search;
        search.string = string;
        search.range = {start, end, static_cast<int>(len), reverse};
        search.cap = 2147483647;
        const std::vector<std::int64_t> expected = ReferenceHits(data, search);
        RecordedSearch run = RunSearchOn(drive, search);
        SCOPED_TRACE(testing::Message() << "len " << len << (reverse ? " /R" : "")
                                        << (last ? " last" : " first") << " candidates");
        ASSERT_GT(expected.size(), 190u);
        EXPECT_EQ(run.sink.Positions(), expected);
      }
    }
  }
}

}  // namespace
}  // namespace vorn::test
