// The windows the reader delivers: where they lie, what they hold, how they overlap, what it
// tells the pace for each, and the faults met while reading them.
#include "search/scan_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "search/matcher.h"
#include "search/search_harness.h"
#include "support/faulty_files.h"
#include "support/recording_sink.h"
#include "support/temp_drive.h"

namespace vorn::test {
namespace {

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

struct Window {
  std::int64_t first, past;
  int fill;
  bool done;
  friend bool operator==(const Window&, const Window&) = default;
};

void PrintTo(const Window& w, std::ostream* os) {
  *os << "[" << w.first << ", " << w.past << ") fill " << w.fill << (w.done ? " done" : "");
}

// Reads windows until the range is done, checking each one's bytes against the file. The
// matcher finds something everywhere, so that every window is read, none passed over.
std::vector<Window> ReadAll(TempDrive& drive, const std::string& data, const SearchRange& range) {
  Matcher matcher = PrepareMatcher(ShortText(std::string(range.len, '?')), true);
  std::unique_ptr<SearchReader> reader;
  EXPECT_EQ(OpenSearchReader(drive.Files(), "DATA.BIN", range, matcher, {}, reader), 0);
  RecordingSink pace;
  std::vector<Window> windows;
  while (!reader->RangeDone() && windows.size() < 10) {
    EXPECT_EQ(reader->NextWindow(matcher, pace), ReadStatus::kWindow);
    const ScanWindow& window = reader->Window();
    windows.push_back({window.base, window.base + window.fill, window.fill, reader->RangeDone()});
    std::string held(reinterpret_cast<const char*>(window.bytes.data()), window.fill);
    EXPECT_EQ(held, data.substr(window.base, window.fill));
  }
  return windows;
}

TEST(ScanWindows, LieWhereTheRangeAndTheOverlapPutThem) {
  struct Case {
    std::int64_t size, start, end;
    int len;
    bool reverse;
    std::vector<Window> expected;
  };
  const std::vector<Case> cases = {
      {5000,
       0,
       5000,
       3,
       false,
       {{0, 2048, 2048, false}, {2046, 4094, 2048, false}, {4092, 5000, 908, true}}},
      {5000,
       0,
       5000,
       3,
       true,
       {{2952, 5000, 2048, false}, {906, 2954, 2048, false}, {0, 908, 908, true}}},
      // A range of exactly one window: the second read brings only the overlap.
      {3000, 100, 2148, 3, false, {{100, 2148, 2048, false}, {2146, 2148, 2, true}}},
      {3000, 100, 2148, 3, true, {{100, 2148, 2048, false}, {100, 102, 2, true}}},
      {3000, 100, 2148, 1, false, {{100, 2148, 2048, false}, {2148, 2148, 0, true}}},
      {3000, 100, 2148, 1, true, {{100, 2148, 2048, false}, {100, 100, 0, true}}},
      // Shorter than a window: one partial window.
      {3000, 10, 20, 4, false, {{10, 20, 10, true}}},
      {3000, 10, 20, 4, true, {{10, 20, 10, true}}},
      // The longest string: windows step by 2048 - 254.
      {4000,
       0,
       4000,
       255,
       false,
       {{0, 2048, 2048, false}, {1794, 3842, 2048, false}, {3588, 4000, 412, true}}},
      {4000,
       0,
       4000,
       255,
       true,
       {{1952, 4000, 2048, false}, {158, 2206, 2048, false}, {0, 412, 412, true}}},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    std::string data = Pattern(c.size);
    drive.WriteFile("DATA.BIN", data);
    SCOPED_TRACE(testing::Message() << "size " << c.size << " range " << c.start << ".." << c.end
                                    << " len " << c.len << (c.reverse ? " backwards" : ""));
    EXPECT_EQ(ReadAll(drive, data, {c.start, c.end, c.len, c.reverse}), c.expected);
  }
}

// Each window, read or passed over in place, gives the pace its key polls (as many as a
// byte-by-byte read had: one per byte but the last of a full window) and then the progress.
TEST(ScanWindows, ThePaceOfEveryWindow) {
  struct Case {
    std::int64_t size;
    bool reverse;
    std::vector<std::int64_t> done;  // the progress after each window, of the size
  };
  const std::vector<Case> cases = {
      {5000, false, {2048, 4094, 5000}},
      {5000, true, {2048, 4094, 5000}},
      {2048, false, {2048, 2048}},  // the last window holds only the overlap
      {100, true, {100}},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", std::string(c.size, 'x'));
    SearchOf search = WholeFile(drive, "ABC");  // no hit: full windows are passed over in place
    search.range.reverse = c.reverse;
    RecordedSearch run = RunSearchOn(drive, search);
    SCOPED_TRACE(testing::Message() << "size " << c.size << (c.reverse ? " backwards" : ""));
    EXPECT_EQ(run.end, SearchEnd::kRangeDone);
    const std::vector<SinkEvent>& events = run.sink.events;
    ASSERT_EQ(events.size(), 2 * c.done.size());
    for (std::size_t w = 0; w < c.done.size(); ++w) {
      const std::int64_t fill =
          w == 0 ? std::min<std::int64_t>(c.size, kWindowSize) : c.done[w] - c.done[w - 1] + 2;
      EXPECT_EQ(events[2 * w].kind, SinkEvent::kPoll);
      EXPECT_EQ(events[2 * w].value, fill == kWindowSize ? kWindowSize - 1 : fill)
          << "window " << w;
      EXPECT_EQ(events[2 * w + 1].kind, SinkEvent::kProgress);
      EXPECT_EQ(events[2 * w + 1].value, c.done[w]) << "window " << w;
      EXPECT_EQ(events[2 * w + 1].total, c.size);
    }
  }
}

// A pace that says stop, at any window, ends the search there, whether the window was read or
// passed over.
TEST(ScanWindows, ThePaceStopsTheSearch) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", std::string(300 * 1024, 'x'));
  for (bool reverse : {false, true}) {
    for (long poll : {1L, 2L, 100L, 151L}) {
      SearchOf search = WholeFile(drive, "ABC");
      search.range.reverse = reverse;
      RecordingSink sink;
      sink.stopAtPoll = poll;
      RecordedSearch run = RunSearchOn(drive, search, sink);
      SCOPED_TRACE(testing::Message() << "poll " << poll << (reverse ? " backwards" : ""));
      EXPECT_EQ(run.end, SearchEnd::kStopped);
      EXPECT_EQ(run.sink.Of(SinkEvent::kPoll).size(), static_cast<std::size_t>(poll));
      EXPECT_EQ(run.sink.events.back().kind, SinkEvent::kPoll);
    }
  }
}

TEST(ScanWindows, ReadFailuresEndTheSearchAfterTheHitsBeforeThem) {
  // Every Seek and Read is the search's own; a file of several stretches read at once and a last
  // window read alone. Each of those calls, failing, ends the search with the hits before it.
  for (bool reverse : {false, true}) {
    TempDrive drive;
    std::string data(600 * 1024 + 5000, 'x');
    for (std::size_t at = 1000; at < data.size(); at += 50000) data.replace(at, 3, "ABC");
    drive.WriteFile("DATA.BIN", data);
    SearchOf search = WholeFile(drive, "ABC");
    search.range.reverse = reverse;
    search.cap = 2147483647;
    FaultyFiles counted(drive.Files());
    RecordedSearch whole = RunSearchOn(drive, search, &counted);
    ASSERT_EQ(whole.end, SearchEnd::kRangeDone);
    const std::vector<std::int64_t> all = whole.sink.Positions();
    ASSERT_EQ(all.size(), 13u);
    for (FileOp op : {FileOp::kSeek, FileOp::kRead}) {
      ASSERT_GE(counted.Calls(op), 3);
      for (long nth = 1; nth <= counted.Calls(op); ++nth) {
        FaultyFiles files(drive.Files());
        files.FailCall(op, nth, EIO);
        RecordedSearch run = RunSearchOn(drive, search, &files);
        SCOPED_TRACE(testing::Message() << (reverse ? "/R " : "") << FileOpName(op) << " " << nth);
        EXPECT_EQ(files.FaultsApplied(), 1);
        EXPECT_EQ(run.end, SearchEnd::kReadFailed);
        const std::vector<std::int64_t> before = run.sink.Positions();
        ASSERT_LE(before.size(), all.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), all.begin()));
      }
    }
  }
}

TEST(ScanWindows, AFileThatShrinksUnderTheSearchIsAReadFailure) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", std::string(5000, 'x'));
  for (bool reverse : {false, true}) {
    SearchOf search = WholeFile(drive, "ABC");
    search.range.end = 6000;  // as if the file had lost a thousand bytes since the check
    search.range.reverse = reverse;
    EXPECT_EQ(RunSearchOn(drive, search).end, SearchEnd::kReadFailed);
  }
}

}  // namespace
}  // namespace vorn::test
