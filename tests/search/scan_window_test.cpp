// The windows the search reads: where they lie, what they hold, how they overlap, and the keys
// and faults met while reading them.
#include "search/scan_window.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/process.h"
#include "search/search_harness.h"
#include "support/faulty_files.h"
#include "support/scripted_console.h"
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

// Reads windows until the range is done, checking each one's bytes against the file.
std::vector<Window> ReadAll(TempDrive& drive, const std::string& data, RunSettings settings) {
  std::string transcript;
  auto console = MakeScriptedConsole({}, transcript);
  SearchState state;
  EXPECT_EQ(drive.Files().Open(settings.nomefile, OpenMode::kReadWrite, state.searchFile), 0);
  state.readPos = settings.rangeStart;
  state.windowBase = settings.rangeStart - kWindowSize;
  ScanWindow window;
  std::vector<Window> windows;
  while (!state.rangeDone && windows.size() < 10) {
    if (settings.reverse) {
      ReadBackwardWindow(*console, drive.Files(), settings, state, window);
    } else {
      ReadForwardWindow(*console, drive.Files(), settings, state, window);
    }
    windows.push_back(
        {state.windowBase, state.windowBase + window.fill, window.fill, state.rangeDone});
    std::string held(reinterpret_cast<const char*>(window.bytes.data()), window.fill);
    EXPECT_EQ(held, data.substr(state.windowBase, window.fill));
    if (!settings.reverse) {
      EXPECT_EQ(state.readPos, state.windowBase + window.fill);
    }
  }
  return windows;
}

TEST(ScanWindows, LieWhereTheRangeAndTheOverlapPutThem) {
  struct Case {
    std::int64_t size, start, end;
    std::size_t len;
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
    RunSettings settings = SearchSettings(drive, std::string(c.len, 'x'));
    settings.rangeStart = c.start;
    settings.rangeEnd = c.end;
    settings.reverse = c.reverse;
    SCOPED_TRACE(testing::Message() << "size " << c.size << " range " << c.start << ".." << c.end
                                    << " len " << c.len << (c.reverse ? " backwards" : ""));
    EXPECT_EQ(ReadAll(drive, data, settings), c.expected);
  }
}

TEST(ScanWindows, CandidatesAreTheBytesFromTheirPlace) {
  ScanWindow window;
  for (int i = 0; i < kWindowSize; ++i) window.bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
  window.fill = 10;  // "abcdefghij"; bytes above fill are never reached
  EXPECT_EQ(ForwardCandidate(window, 3, 1), "abc");
  EXPECT_EQ(ForwardCandidate(window, 3, 8), "hij");
  EXPECT_EQ(ForwardCandidate(window, 1, 10), "j");
}

TEST(ScanWindows, KeysBetweenWindows) {
  std::string data(5000, 'x');
  struct Case {
    std::vector<KeyScript::Typed> typed;
    int exitCode;
    bool aborted;
  };
  const std::vector<Case> cases = {
      {{{1, 27}}, 1, true},                      // Esc while the first window is read
      {{{2, 27}}, 1, true},                      // ... or a later one
      {{{1, 'q'}}, 0, false},                    // any other key is consumed and ignored
      {{{1, 0}, {1, 27}}, 0, false},             // both halves of an extended key
      {{{1, 'q'}, {1, 'r'}, {1, 27}}, 1, true},  // several keys in one window
  };
  for (bool reverse : {false, true}) {
    for (const Case& c : cases) {
      TempDrive drive;
      drive.WriteFile("DATA.BIN", data);
      RunSettings settings = SearchSettings(drive, "ABC");
      settings.reverse = reverse;
      KeyScript keys;
      keys.typeAhead = c.typed;
      SearchRun run = RunSearchOn(drive, settings, keys);
      SCOPED_TRACE(run.transcript);
      EXPECT_EQ(run.exitCode, c.exitCode);
      EXPECT_EQ(run.transcript.find("Operazione interrotta dall' utente") != std::string::npos,
                c.aborted);
      EXPECT_EQ(run.transcript.find("Nessun elemento trovato") != std::string::npos, !c.aborted);
    }
  }
}

TEST(ScanWindows, ReadFailuresEndTheRunWithError9) {
  // No hits, so every Seek and Read is the search's own; a file of several stretches read at once
  // and a last window read alone. Each of those calls, failing, ends the run.
  for (bool reverse : {false, true}) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", std::string(600 * 1024 + 5000, 'x'));
    RunSettings settings = SearchSettings(drive, "ABC");
    settings.reverse = reverse;
    FaultyFiles counted(drive.Files());
    ASSERT_EQ(RunSearchOn(drive, settings, {}, &counted).exitCode, 0);
    for (FileOp op : {FileOp::kSeek, FileOp::kRead}) {
      ASSERT_GE(counted.Calls(op), 3);
      for (long nth = 1; nth <= counted.Calls(op); ++nth) {
        FaultyFiles files(drive.Files());
        files.FailCall(op, nth, EIO);
        SearchRun run = RunSearchOn(drive, settings, {}, &files);
        SCOPED_TRACE(testing::Message()
                     << (reverse ? "/R " : "") << FileOpName(op) << " " << nth << "\n"
                     << run.transcript);
        EXPECT_EQ(files.FaultsApplied(), 1);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.transcript.find("Errore in lettura dal file: DATA.BIN"), std::string::npos);
        EXPECT_EQ(run.transcript.find("Operazione di ricerca completata"), std::string::npos);
      }
    }
  }
}

TEST(ScanWindows, AFileThatShrinksUnderTheSearchIsAReadError) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", std::string(5000, 'x'));
  RunSettings settings = SearchSettings(drive, "ABC");
  settings.rangeEnd = 6000;  // as if the file had lost a thousand bytes since the check
  SearchRun run = RunSearchOn(drive, settings);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.transcript.find("Errore in lettura dal file: DATA.BIN"), std::string::npos);
}

}  // namespace
}  // namespace vorn::test
