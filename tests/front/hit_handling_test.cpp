// What a run does with each hit: what is shown and asked for it, what is copied, and how the
// run ends: the rows, the confirmation, the copy, the Esc polls, the summary and error 9.
#include "front/hit_handling.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "front/driver.h"
#include "front/vorn.h"
#include "platform/process.h"
#include "support/faulty_files.h"
#include "support/forwarding_files.h"
#include "support/scripted_console.h"
#include "support/temp_drive.h"
#include "util/format.h"

namespace vorn::test {
namespace {

const std::string kSeparator(79, '-');

struct HandledRun {
  std::string transcript;
  int exitCode = -1;
  std::string copied;  // OUT.BIN after the run; empty when it was never made
};

// Settings for a search of DATA.BIN (already written on the drive) into OUT.BIN: the range is the
// whole file unless the caller sets one, the hit cap 1 unless set.
RunSettings SearchSettings(TempDrive& drive, std::string searchString) {
  RunSettings settings;
  settings.nomefile = "DATA.BIN";
  settings.outfile = "OUT.BIN";
  settings.searchString = ShortText(searchString);
  settings.rangeStart = 0;
  settings.rangeEnd = static_cast<std::int64_t>(drive.ReadFile("DATA.BIN").size());
  settings.maxHits = 1;
  return settings;
}

// The run from the hand-over to the search on, as the driver makes it; files defaults to the
// drive's own layer.
HandledRun RunHandlingOn(TempDrive& drive, RunSettings settings, KeyScript keys = {},
                         FileLayer* files = nullptr) {
  FileLayer& layer = files != nullptr ? *files : drive.Files();
  if (settings.maxHits > 1) settings.append = true;
  settings.copyPrefix = BuildCopyPrefix(settings);
  HandledRun run;
  PreparedSearch search{PrepareMatcher(settings.searchString, settings.jolly, settings.ignoreCase),
                        nullptr};
  EXPECT_EQ(OpenSearchReader(layer, settings.nomefile, SearchRangeOf(settings), search.matcher, {},
                             search.reader),
            0);
  auto console = MakeScriptedConsole(std::move(keys), run.transcript);
  try {
    SearchAndCopy(*console, layer, settings, std::move(search));
  } catch (const ProcessEnd& end) {
    run.exitCode = end.exitCode;
  }
  console->Flush();
  if (drive.Exists("OUT.BIN")) run.copied = drive.ReadFile("OUT.BIN");
  return run;
}

struct HitRow {
  std::int64_t number;
  std::string position;  // as shown
};

// The hit reports of the transcript, in the order written.
std::vector<HitRow> HitRows(const HandledRun& run) {
  const std::string head = kSeparator + "\nStringa trovata n\xB0: *** ";
  const std::string middle = "    Posizione del byte *** ";
  std::vector<HitRow> rows;
  for (std::size_t at = run.transcript.find(head); at != std::string::npos;
       at = run.transcript.find(head, at + 1)) {
    const std::size_t number = at + head.size();
    const std::size_t position = run.transcript.find(middle, number);
    const std::size_t end = run.transcript.find('\n', position);
    if (position == std::string::npos || end == std::string::npos) break;
    rows.push_back(
        {std::stoll(run.transcript.substr(number, position - number)),
         run.transcript.substr(position + middle.size(), end - position - middle.size())});
  }
  return rows;
}

// The positions of the hit reports, checking that they are numbered from 1 on.
std::vector<std::int64_t> Positions(const HandledRun& run) {
  std::vector<std::int64_t> positions;
  const std::vector<HitRow> rows = HitRows(run);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].number, static_cast<std::int64_t>(k + 1));
    std::string digits;
    for (char c : rows[k].position) {
      if (c != '.') digits += c;
    }
    positions.push_back(std::stoll(digits));
  }
  return positions;
}

TEST(HitHandling, SummaryRows) {
  struct Case {
    std::int32_t maxHits;
    std::string data;
    std::string rows;  // after the last hit's copy
  };
  const std::string done = "Operazione di ricerca completata\n";
  const std::vector<Case> cases = {
      {1, "xxx", kSeparator + "\nNessun elemento trovato\n" + done},
      {1, "xAx", kSeparator + "\n" + done},
      {5, "AxAxA", kSeparator + "\nTrovati meno elementi di quanti indicati\n" + done},
      {3, "AxAxA", kSeparator + "\n" + done},
      {2147483647, "AxAxA", kSeparator + "\n" + done},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", c.data);
    RunSettings settings = SearchSettings(drive, "A");
    settings.maxHits = c.maxHits;
    settings.copyToEnd = false;
    settings.copyLength = 1;
    HandledRun run = RunHandlingOn(drive, settings);
    SCOPED_TRACE(run.transcript);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_GE(run.transcript.size(), c.rows.size());
    EXPECT_EQ(run.transcript.substr(run.transcript.size() - c.rows.size()), c.rows);
    EXPECT_EQ(run.copied, std::string(HitRows(run).size(), 'A'));
  }
}

TEST(HitHandling, HitReportAndWildcardDisplay) {
  TempDrive drive;
  std::string data(1234566, 'x');
  data +=
      "ab\x07"
      "c\xC8";
  drive.WriteFile("DATA.BIN", data);
  RunSettings settings = SearchSettings(drive, "AB??\xC8");
  settings.jolly = true;
  settings.ignoreCase = true;
  HandledRun run = RunHandlingOn(drive, settings);
  EXPECT_EQ(run.exitCode, 0);
  const std::string expected =
      kSeparator +
      "\nStringa trovata n\xB0: *** 1    Posizione del byte *** 1.234.567\n"
      "La stringa trovata \xE8: \"AB\x07"
      "C\xC8\"\n"
      "Valori ASCII decimali : 065 066 007 067 200 \n"
      "Valori ASCII esadecimali : 041 042 007 043 C8 \n";
  EXPECT_EQ(run.transcript.substr(0, expected.size()), expected);
  EXPECT_EQ(run.copied,
            "ab\x07"
            "c\xC8");  // the file's bytes, not the folded ones
}

TEST(HitHandling, LongValueRowsBreakBeforeColumn78) {
  TempDrive drive;
  std::string found(30, 'Z');
  drive.WriteFile("DATA.BIN", found);
  RunSettings settings = SearchSettings(drive, std::string(29, 'Z') + "?");
  settings.jolly = true;
  HandledRun run = RunHandlingOn(drive, settings);
  // 24 columns of heading, four per value: the 14th value fills the row to column 80 and wraps,
  // so no row break is added before the 15th.
  std::string values;
  for (int k = 0; k < 30; ++k) values += (k == 14 ? "\n090 " : "090 ");
  EXPECT_NE(run.transcript.find("Valori ASCII decimali : " + values.substr(0, values.size() - 1)),
            std::string::npos)
      << run.transcript;
}

TEST(HitHandling, Confirmation) {
  const std::string prompt = "Applicare la copia in questa posizione ? [S,N,esc] ";
  struct Case {
    std::string keys;
    int exitCode;
    std::string copied;
    std::string shown;  // what follows the first prompt
  };
  const std::vector<Case> cases = {
      {"s", 0, "A1", "S\n"},
      {"S", 0, "A1", "S\n"},
      {"n", 0, "", "N\n\n"},
      {"xq\ryn", 0, "", "N\n\n"},
      {std::string("\0s", 2) + "n", 0, "", "N\n\n"},  // an extended key is not an answer
      {std::string("\0S", 2), 0, "A1", "S\n"},        // ... unless its code reads as one
      {"\x1b", 1, "", "\x1b\n"},
      {"", 1, "", "\x1b\n"},  // no key left: as at the end of a pipe
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xA1xA2");
    RunSettings settings = SearchSettings(drive, "A");
    settings.confirm = true;
    settings.copyToEnd = false;
    settings.copyLength = 2;
    KeyScript keys;
    keys.keys = c.keys;
    HandledRun run = RunHandlingOn(drive, settings, keys);
    SCOPED_TRACE(run.transcript);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.copied, c.copied);
    std::size_t at = run.transcript.find(prompt);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(run.transcript.substr(at + prompt.size(), c.shown.size()), c.shown);
    EXPECT_EQ(run.transcript.find("Operazione interrotta dall' utente") != std::string::npos,
              c.exitCode == 1);
    // The declined hit was the last one allowed: nothing further is reported.
    EXPECT_EQ(HitRows(run).size(), 1u);
  }
}

TEST(HitHandling, DeclinedHitsCountAndTheSearchGoesOn) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "A1xA2xA3");
  RunSettings settings = SearchSettings(drive, "A");
  settings.confirm = true;
  settings.maxHits = 3;
  settings.copyToEnd = false;
  settings.copyLength = 2;
  KeyScript keys;
  keys.keys = "nsn";
  HandledRun run = RunHandlingOn(drive, settings, keys);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Positions(run), (std::vector<std::int64_t>{1, 4, 7}));
  EXPECT_EQ(run.copied, "A2");
}

TEST(HitHandling, CopyLengthPastTheEndOfTheFileIsError21) {
  for (bool reverse : {false, true}) {
    for (std::int32_t length : {5, 6}) {
      TempDrive drive;
      drive.WriteFile("DATA.BIN", "xxABCxxABCxx");
      RunSettings settings = SearchSettings(drive, "ABC");
      settings.maxHits = 5;
      settings.reverse = reverse;
      settings.rangeEnd = 10;  // the limit is the file's end, not the range's
      settings.copyToEnd = false;
      settings.copyLength = length;
      HandledRun run = RunHandlingOn(drive, settings);
      SCOPED_TRACE(run.transcript);
      if (length == 5) {  // the copy at 8 ends exactly at the last byte
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.copied, "ABCxxABCxx");  // the hit at 3 and the hit at 8, in either order
        EXPECT_EQ(HitRows(run).size(), 2u);
        continue;
      }
      // 3 + 6 - 1 = 8 fits and 8 + 6 - 1 = 13 does not: forwards the first copy is made.
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.copied, reverse ? "" : "ABCxxA");
      ASSERT_FALSE(HitRows(run).empty());
      EXPECT_EQ(HitRows(run).back().position, "8");
      EXPECT_NE(run.transcript.find("Copia interrotta.\nL' ultima posizione \xE8 troppo grande per "
                                    "copiare i 6 bytes indicati.\n"),
                std::string::npos);
    }
  }
}

TEST(HitHandling, EscAfterACopyEndsTheRun) {
  // The copy engine polls the keys too, so try the Esc at each poll in turn: every run ends at
  // once, and some Esc is met by the search's own poll after a completed copy.
  bool seenAfterCopy = false;
  for (long poll = 1;; ++poll) {
    ASSERT_LT(poll, 1000);
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xAxAxA");
    RunSettings settings = SearchSettings(drive, "A");
    settings.maxHits = 3;
    settings.copyToEnd = false;
    settings.copyLength = 1;
    KeyScript keys;
    keys.typeAhead = {{poll, 27}};
    HandledRun run = RunHandlingOn(drive, settings, keys);
    SCOPED_TRACE(run.transcript);
    if (run.exitCode == 0) {  // the Esc came after the last poll
      EXPECT_EQ(HitRows(run).size(), 3u);
      break;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.transcript.find("Operazione di ricerca completata"), std::string::npos);
    const std::string own =
        "Operazione completata con successo.\n\nOperazione interrotta dall' utente\n";
    std::size_t at = run.transcript.find(own);
    if (at != std::string::npos) {
      seenAfterCopy = true;
      EXPECT_EQ(at + own.size(), run.transcript.size());  // nothing after the message
    }
  }
  EXPECT_TRUE(seenAfterCopy);
}

// The drive's layer, with a change made by some other program once the copy of the first hit has
// written its last bytes.
class ChangedAfterFirstCopy final : public ForwardingFiles {
 public:
  ChangedAfterFirstCopy(FileLayer& inner, int writesPerCopy, std::function<void()> change)
      : ForwardingFiles(inner), writesLeft_(writesPerCopy), change_(std::move(change)) {}

  int Write(FileHandle h, const void* buffer, std::int64_t count, std::int64_t& moved) override {
    int status = inner_.Write(h, buffer, count, moved);
    if (--writesLeft_ == 0) change_();
    return status;
  }

 private:
  int writesLeft_;
  std::function<void()> change_;
};

// Each hit looks its files up afresh, though the copies keep them open: what another program
// changed on the drive since the last copy is what the next one meets.
TEST(HitHandling, EveryHitSeesTheDriveAsItIsNow) {
  struct Case {
    const char* what;
    void (*change)(const TempDrive&);
    int exitCode;
    std::string lower, upper;  // out.bin and OUT.BIN afterwards ("-" for none), hits in order
  };
  const Case cases[] = {
      {"an exact spelling of the output appears beside the folded one",
       [](const TempDrive& d) { d.WriteFile("OUT.BIN", "new:"); }, 0, "old:1", "new:2"},
      {"the output goes", [](const TempDrive& d) { unlink(d.HostPath("out.bin").c_str()); }, 0, "-",
       "2"},
      {"the searched file shrinks",
       [](const TempDrive& d) { truncate(d.HostPath("DATA.BIN").c_str(), 1); }, 1, "old:1", "-"},
  };
  for (bool reverse : {false, true}) {
    for (const Case& c : cases) {
      TempDrive drive;
      drive.WriteFile("DATA.BIN", "xA1xA2");
      drive.WriteFile("out.bin", "old:");
      RunSettings settings = SearchSettings(drive, "A");
      settings.reverse = reverse;
      settings.maxHits = 2;
      settings.copyToEnd = false;
      settings.copyLength = 2;
      // The reverse copy writes its zeros first (this layer reserves no room for them).
      ChangedAfterFirstCopy files(drive.Files(), reverse ? 2 : 1, [&] { c.change(drive); });
      HandledRun run = RunHandlingOn(drive, settings, {}, &files);
      SCOPED_TRACE(std::string(c.what) + (reverse ? " /R\n" : "\n") + run.transcript);
      EXPECT_EQ(run.exitCode, c.exitCode);
      EXPECT_EQ(HitRows(run).size(), 2u);
      // Hit 1 is A1 forwards and A2 backwards.
      auto expect = [reverse](std::string text) {
        for (char& ch : text) {
          if (reverse && (ch == '1' || ch == '2')) ch = static_cast<char>('1' + '2' - ch);
        }
        std::string bytes;
        for (char ch : text) bytes += ch == '1' ? "A1" : ch == '2' ? "A2" : std::string(1, ch);
        return bytes;
      };
      auto content = [&drive](const char* name) {
        return drive.Exists(name) ? drive.ReadFile(name) : std::string("-");
      };
      EXPECT_EQ(content("out.bin"), expect(c.lower));
      EXPECT_EQ(content("OUT.BIN"), expect(c.upper));
    }
  }
}

TEST(HitHandling, PositionsPastTwoGibibytes) {
  TempDrive drive;
  const std::int64_t size = (std::int64_t{3} << 30) + 10;  // sparse: zeros but for the hits
  drive.WriteSparseFile("DATA.BIN", size, {{size - 3000, "ABC"}, {size - 6, "ABC"}});
  for (bool reverse : {false, true}) {
    RunSettings settings;
    settings.nomefile = "DATA.BIN";
    settings.outfile = "OUT.BIN";
    settings.searchString = "ABC";
    settings.rangeStart = size - 5000;
    settings.rangeEnd = size;
    settings.maxHits = 5;
    settings.reverse = reverse;
    settings.copyToEnd = false;
    settings.copyLength = 4;
    std::remove(drive.HostPath("OUT.BIN").c_str());
    HandledRun run = RunHandlingOn(drive, settings);
    SCOPED_TRACE(run.transcript);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::int64_t> expected = {size - 2999, size - 5};
    if (reverse) std::swap(expected[0], expected[1]);
    EXPECT_EQ(Positions(run), expected);
    EXPECT_NE(run.transcript.find("Posizione del byte *** 3.221.222.483\n"), std::string::npos);
    EXPECT_EQ(run.copied, std::string("ABC\0ABC\0", 8));
  }
}

// Keys typed during the search: Esc ends the run with error 10, any other key is dropped.
TEST(HitHandling, KeysBetweenWindows) {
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
      HandledRun run = RunHandlingOn(drive, settings, keys);
      SCOPED_TRACE(run.transcript);
      EXPECT_EQ(run.exitCode, c.exitCode);
      EXPECT_EQ(run.transcript.find("Operazione interrotta dall' utente") != std::string::npos,
                c.aborted);
      EXPECT_EQ(run.transcript.find("Nessun elemento trovato") != std::string::npos, !c.aborted);
    }
  }
}

// A read that fails, at any call of the search, ends the run with error 9 after the hits before
// it were handled in full; the summary is never written.
TEST(HitHandling, ReadFailuresEndTheRunWithError9) {
  for (bool reverse : {false, true}) {
    TempDrive drive;
    std::string data(300 * 1024 + 5000, 'x');
    data.replace(200 * 1024, 3, "ABC");
    drive.WriteFile("DATA.BIN", data);
    RunSettings settings = SearchSettings(drive, "ABC");
    settings.reverse = reverse;
    settings.maxHits = 5;
    settings.copyToEnd = false;
    settings.copyLength = 3;
    for (FileOp op : {FileOp::kSeek, FileOp::kRead}) {
      FaultyFiles counted(drive.Files());
      std::remove(drive.HostPath("OUT.BIN").c_str());
      ASSERT_EQ(RunHandlingOn(drive, settings, {}, &counted).exitCode, 0);
      const long calls = counted.Calls(op);
      ASSERT_GE(calls, 3);
      bool failedAfterTheCopy = false;
      for (long nth = 1; nth <= calls; ++nth) {
        std::remove(drive.HostPath("OUT.BIN").c_str());
        FaultyFiles files(drive.Files());
        files.FailCall(op, nth, EIO);
        HandledRun run = RunHandlingOn(drive, settings, {}, &files);
        SCOPED_TRACE(testing::Message()
                     << (reverse ? "/R " : "") << FileOpName(op) << " " << nth << "\n"
                     << run.transcript);
        EXPECT_EQ(files.FaultsApplied(), 1);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.transcript.find("Operazione di ricerca completata"), std::string::npos);
        const std::string message = "Errore in lettura dal file: DATA.BIN";
        // Either the search's read failed (error 9, the last rows), or the copy's own did, which
        // the copy engine reports in its own way.
        if (run.transcript.find(message) != std::string::npos) {
          EXPECT_EQ(run.exitCode, 1);
          EXPECT_EQ(run.transcript.substr(run.transcript.size() - message.size() - 1),
                    message + "\n");
          if (run.copied == "ABC") failedAfterTheCopy = true;
        }
      }
      EXPECT_TRUE(failedAfterTheCopy);
    }
  }
}

TEST(HitHandling, AFileThatShrinksUnderTheSearchIsError9) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", std::string(5000, 'x'));
  RunSettings settings = SearchSettings(drive, "ABC");
  settings.rangeEnd = 6000;  // as if the file had lost a thousand bytes since the check
  HandledRun run = RunHandlingOn(drive, settings);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.transcript.find("Errore in lettura dal file: DATA.BIN"), std::string::npos);
}

// How many hit reports the transcript holds.
int HitCount(const std::string& transcript) {
  int count = 0;
  for (std::size_t at = transcript.find("Stringa trovata"); at != std::string::npos;
       at = transcript.find("Stringa trovata", at + 1)) {
    ++count;
  }
  return count;
}

// The searched file as a run opens it for its search, watched: when the search closes it, how
// much of the transcript stood by then and whether the threads' reads were still alive. The
// search's handle is the one its threads share reads of.
class SearchCloseWatch final : public ForwardingFiles {
 public:
  SearchCloseWatch(FaultyFiles& inner, const std::string& transcript)
      : ForwardingFiles(inner), faulty_(inner), transcript_(transcript) {}

  int ShareReads(FileHandle handle, std::unique_ptr<SharedReads>& reads) override {
    searched_ = handle.slot;
    return inner_.ShareReads(handle, reads);
  }
  int Close(FileHandle handle) override {
    if (searched_ == handle.slot) {
      searched_.reset();  // the slot may serve another file from now on
      ++closes;
      writtenAtClose = transcript_.size();
      readsAliveAtClose = faulty_.SharedReadsAlive();
    }
    return inner_.Close(handle);
  }

  int closes = 0;
  std::size_t writtenAtClose = 0;
  int readsAliveAtClose = -1;

 private:
  FaultyFiles& faulty_;
  const std::string& transcript_;
  std::optional<int> searched_;
};

// Every way the sink stops the search (the cap, Esc at a poll and at the confirmation, a copy
// that would pass the end, a copy that fails, and a read that fails) ends the run only once the
// search has returned, its threads stopped and the searched file closed: the run's last message
// stands after the close, and no shared read outlives the threads.
TEST(HitHandling, EveryStopEndsTheRunOnceTheSearchIsClosed) {
  std::string data(20000, 'x');
  for (std::size_t at : {3000, 9000, 15000}) data.replace(at, 3, "ABC");
  struct Case {
    std::string name;
    std::vector<std::string> parameters;
    KeyScript keys;
    std::function<void(FaultyFiles&)> fault;
    int exitCode;
    std::string last;    // the run's last message
    std::string copied;  // OUT.BIN afterwards
  };
  const std::vector<std::string> copy = {"DATA.BIN", "+OUT.BIN", "-\"ABC\"", "/N3"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = copy;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::string aborted = "Operazione interrotta dall' utente\n";
  const std::vector<Case> cases = {
      {"the cap", with({"/Q2"}), {}, {}, 0, "Operazione di ricerca completata\n", "ABCABC"},
      {"the range", with({"/Q9"}), {}, {}, 0, "Operazione di ricerca completata\n", "ABCABCABC"},
      {"Esc at a poll", with({"/Q9"}), {"", {{1, 27}}}, {}, 1, aborted, ""},
      {"Esc at the confirmation", with({"/Q9", "/P"}), {"S\x1b", {}}, {}, 1, aborted, "ABC"},
      {"a copy past the end",
       {"DATA.BIN", "+OUT.BIN", "-\"ABC\"", "/Q9", "/N5001"},
       {},
       {},
       1,
       "L' ultima posizione \xE8 troppo grande per copiare i 5.001 bytes indicati.\n",
       data.substr(3000, 5001) + data.substr(9000, 5001)},
      {"a read that fails",
       with({"/Q9"}),
       {},
       [](FaultyFiles& f) { f.FailReadsAt(12000, EIO); },
       1,
       "Errore in lettura dal file: DATA.BIN\n",
       "ABCABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDrive drive;
    drive.WriteFile("DATA.BIN", data);
    FaultyFiles faulty(drive.Files());
    if (c.fault) c.fault(faulty);
    std::string transcript;
    SearchCloseWatch files(faulty, transcript);
    AheadTuning tuning;
    tuning.threads = 3;
    tuning.stretch = 4096;
    tuning.smallestRange = 0;
    int exitCode = -1;
    {
      std::unique_ptr<Console> console = MakeScriptedConsole(c.keys, transcript);
      exitCode = RunVorn(c.parameters, *console, files, nullptr, tuning);
    }
    EXPECT_EQ(exitCode, c.exitCode) << transcript;
    EXPECT_EQ(drive.Exists("OUT.BIN") ? drive.ReadFile("OUT.BIN") : "", c.copied);
    ASSERT_EQ(faulty.SharedReadsMade(), 1) << "the search did not scan ahead";
    EXPECT_EQ(files.closes, 1);
    EXPECT_EQ(files.readsAliveAtClose, 0) << "threads still read when the file was closed";
    ASSERT_GE(transcript.size(), c.last.size());
    EXPECT_EQ(transcript.substr(transcript.size() - c.last.size()), c.last) << transcript;
    EXPECT_LE(files.writtenAtClose, transcript.size() - c.last.size())
        << "the run's last message was written before the search was closed";
  }
}

// An end the copy engine meets inside the sink's answer is kept there: the search returns,
// stopped, with nothing thrown through it, and the sink's end ends the run with it afterwards.
TEST(HitHandling, ACopyFailureComesBackAsAStopAndEndsTheRunAfterTheSearch) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xxABCxxABCxxABC");
  RunSettings settings = SearchSettings(drive, "ABC");
  settings.maxHits = 3;
  settings.append = true;
  settings.copyToEnd = false;
  settings.copyLength = 3;
  settings.copyPrefix = BuildCopyPrefix(settings);
  FaultyFiles files(drive.Files());
  files.FailWritesFrom(0);  // the outfile cannot be written: the first copy fails
  std::string transcript;
  std::unique_ptr<Console> console = MakeScriptedConsole({}, transcript);
  PreparedSearch search{PrepareMatcher(settings.searchString, false), nullptr};
  ASSERT_EQ(OpenSearchReader(files, settings.nomefile, SearchRangeOf(settings), search.matcher, {},
                             search.reader),
            0);
  HitHandling sink(*console, files, settings);
  SearchEnd end = SearchEnd::kRangeDone;
  EXPECT_NO_THROW(end = RunSearch(search.matcher, *search.reader, sink));
  EXPECT_EQ(end, SearchEnd::kStopped);
  EXPECT_EQ(HitCount(transcript), 1) << "the search went on after the failure\n" << transcript;
  EXPECT_FALSE(sink.PollKeys(1)) << "a stopped sink said to go on";
  int exitCode = -1;
  try {
    sink.End({end, 0});
  } catch (const ProcessEnd& ended) {
    exitCode = ended.exitCode;
  }
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(transcript.find("Operazione di ricerca completata"), std::string::npos);
}

}  // namespace
}  // namespace vorn::test
