// The scan ahead of the hit loop on threads of its own, and the holes it passes over: every run
// gives what one thread gives, hit for hit, and what a byte-by-byte search finds.
#include "search/ahead_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "front/vorn.h"
#include "platform/files.h"
#include "search/matcher.h"
#include "search/search_harness.h"
#include "support/faulty_files.h"
#include "support/recording_sink.h"
#include "support/scripted_console.h"
#include "support/temp_drive.h"
#include "util/text.h"

namespace vorn::test {
namespace {

constexpr auto kCue = std::chrono::milliseconds(1000);  // a bound only: a scanned stretch ends it

std::vector<std::string> HitBytes(const RecordedSearch& run) {
  std::vector<std::string> bytes;
  for (const SinkEvent& e : run.sink.Of(SinkEvent::kHit)) bytes.push_back(e.bytes);
  return bytes;
}

// The scan ahead as a test sets it: threads over small files (below 0: none).
AheadTuning Tuned(int threads, std::int64_t stretch, int largestMap = 1024,
                  std::int64_t piece = std::int64_t{1} << 20) {
  AheadTuning tuning;
  tuning.threads = threads;
  tuning.stretch = stretch;
  tuning.piece = piece;
  tuning.smallestRange = 0;
  tuning.largestMap = largestMap;
  return tuning;
}

// The same search on one thread (the plain walk) and on several.
struct BothRuns {
  RecordedSearch plain, threaded;
  bool threadsStarted = false;  // the threaded walk went past its first window, read alone
};

BothRuns RunBoth(TempDrive& drive, const SearchOf& search, FaultyFiles& plainFiles,
                 FaultyFiles& threadedFiles, int threads, std::int64_t stretch,
                 RecordingSink sink = {}, bool sameHits = true, int largestMap = 1024,
                 std::int64_t piece = std::int64_t{1} << 20) {
  sink.cap = search.cap;
  BothRuns runs;
  SearchOf plain = search;
  plain.tuning = Tuned(-1, stretch);
  runs.plain = RunSearchOn(drive, plain, sink, &plainFiles);
  SearchOf threaded = search;
  threaded.tuning = Tuned(threads, stretch, largestMap, piece);
  runs.threaded = RunSearchOn(drive, threaded, sink, &threadedFiles);
  EXPECT_EQ(plainFiles.SharedReadsMade(), 0);
  EXPECT_EQ(threadedFiles.SharedReadsMade(), 1) << "the threaded run did not scan ahead";
  // None when the search ended with its first window, which is read before the threads start.
  runs.threadsStarted = threadedFiles.SharedReadsReopened() != 0;
  if (runs.threadsStarted) {
    EXPECT_EQ(threadedFiles.SharedReadsReopened(), threads) << "a thread without its own reads";
  }
  EXPECT_EQ(threadedFiles.SharedReadsAlive(), 0) << "threads outlived the run";
  EXPECT_EQ(runs.threaded.end, runs.plain.end);
  if (sameHits) {
    EXPECT_EQ(runs.threaded.sink.Positions(), runs.plain.sink.Positions());
    EXPECT_EQ(HitBytes(runs.threaded), HitBytes(runs.plain));
  }
  return runs;
}

SearchOf SearchFor(TempDrive& drive, std::string string, bool reverse = false) {
  SearchOf search = WholeFile(drive, std::move(string));
  search.range.reverse = reverse;
  search.cap = std::numeric_limits<std::int64_t>::max();
  return search;
}

std::string RandomData(std::mt19937& rng, std::size_t size, std::string_view alphabet) {
  std::string data(size, '\0');
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (char& c : data) c = alphabet[pick(rng)];
  return data;
}

// The scan alone: walked over the whole range as the loop walks it, it decides exactly the
// starts that match, in every mode, for any stretch size and thread count.
TEST(AheadScanAlone, DecidesExactlyTheStartsThatMatch) {
  std::mt19937 rng(20261225);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDrive drive;
    const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 40000)(rng);
    std::string data = RandomData(
        rng, size, round % 3 == 0 ? std::string_view("ab", 2) : std::string_view("aAbB?\0", 6));
    drive.WriteFile("DATA.BIN", data);
    const std::size_t len = std::min<std::size_t>(
        size, std::uniform_int_distribution<std::size_t>(1, round % 7 == 0 ? 255 : 12)(rng));
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, size - len)(rng);
    SearchOf search = SearchFor(drive, data.substr(at, len), round % 2 == 1);
    search.jolly = round % 4 == 1;
    search.fold = round % 5 == 2;
    if (search.jolly) {
      search.string[std::uniform_int_distribution<std::size_t>(0, len - 1)(rng)] = '?';
    }
    if (search.fold) search.string = std::string(UpperCaseText(ShortText(search.string)).view());
    search.range.start =
        static_cast<std::int64_t>(std::uniform_int_distribution<std::size_t>(0, size / 4)(rng));
    search.range.end =
        static_cast<std::int64_t>(size) -
        static_cast<std::int64_t>(std::uniform_int_distribution<std::size_t>(0, size / 4)(rng));

    // The file looks cached, cold (the threads read it in runs, the loop waits), or cold only
    // when the scan starts (in runs, which the loop takes stretches of).
    FaultyFiles files(drive.Files());
    files.LooksColdFor(round % 3 == 0 ? 0 : (round % 3 == 1 ? -1 : 4));
    std::unique_ptr<SharedReads> reads;
    ASSERT_EQ(ShareReadsOf(files, "DATA.BIN", reads), 0);
    AheadPlan plan;
    plan.first = search.range.start;
    plan.len = static_cast<int>(len);
    plan.end = std::max(plan.first, search.range.end - plan.len + 1);
    plan.reverse = search.range.reverse;
    plan.passHoles = round % 2 == 0;
    plan.threads = 1 + round % 8;
    constexpr std::int64_t kStretches[] = {1, 7, 2041, 4096, 10007};
    plan.stretch = kStretches[round % 5];
    // Pieces that split a stretch unevenly, that a window's worth of starts straddles, or that
    // cover it whole.
    constexpr std::int64_t kPieces[] = {3, 1000, 2049, 1 << 20};
    plan.piece = kPieces[round % 4];
    plan.largestMap = round % 3 == 1 ? 0 : 1024;
    constexpr int kRuns[] = {1, 2, 5, 16};  // stretches a thread reads as one run
    plan.run = kRuns[round % 4];
    AheadScan scan(*reads, PrepareMatcher(ShortText(search.string), search.jolly, search.fold),
                   plan);
    // The starts the scan found matching, and those it left to the loop, which checks each as a
    // window read alone would.
    const std::vector<std::int64_t> reference = ReferenceHits(data, search);
    std::vector<std::int64_t> decided;
    long leftToTheLoop = 0;
    const bool reverse = search.range.reverse;
    std::int64_t from = reverse ? plan.end : plan.first;
    while (reverse ? from > plan.first : from < plan.end) {
      const AheadKnown known = scan.Known(from);
      if (known.clearTo != from) {
        ASSERT_TRUE(reverse ? known.clearTo < from : known.clearTo > from);
        from = known.clearTo;
      } else if (known.decided) {
        const std::int64_t hit = reverse ? from : from + 1;  // 1-based, as the hits count
        if (known.matches ||
            std::find(reference.begin(), reference.end(), hit) != reference.end()) {
          decided.push_back(hit);
        }
        leftToTheLoop += known.matches ? 0 : 1;
        from += reverse ? -1 : 1;
      } else if (round % 2 == 0 || !scan.Help()) {
        scan.WaitFor(kCue);
      }
    }
    EXPECT_EQ(decided, reference) << "len " << len << " threads " << plan.threads << " stretch "
                                  << plan.stretch << " piece " << plan.piece << " run " << plan.run;
    // Only a stretch with more matches than it keeps leaves starts to the loop.
    if (reference.size() <= static_cast<std::size_t>(AheadScan::kKept)) {
      EXPECT_EQ(leftToTheLoop, 0);
    }
  }
}

// Shared reads whose reads from an offset on are held until the test opens the gate; a thread
// finds its own descriptor refused, so that every read of the scan comes through here, and each
// is noted with the thread that made it.
class GatedReads final : public SharedReads {
 public:
  struct Read {
    std::int64_t offset;
    std::int64_t count;
    auto operator<=>(const Read&) const = default;
    friend void PrintTo(const Read& read, std::ostream* out) {
      *out << read.count << " bytes at " << read.offset;
    }
  };

  GatedReads(std::unique_ptr<SharedReads> inner, std::int64_t from)
      : inner_(std::move(inner)), from_(from) {}
  int ReadAt(std::int64_t offset, void* buffer, std::int64_t count, std::int64_t& moved) override {
    {
      std::unique_lock lock(mutex_);
      ++started_;
      byThread_[std::this_thread::get_id()].push_back({offset, count});
      if (offset >= from_ && !open_) {
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --held_;
      }
    }
    return inner_->ReadAt(offset, buffer, count, moved);
  }
  int InMemory(std::int64_t offset, std::int64_t count, bool& whole) override {
    return inner_->InMemory(offset, count, whole);
  }
  int NextData(std::int64_t from, std::int64_t& at) override { return inner_->NextData(from, at); }
  int NextHole(std::int64_t from, std::int64_t& at) override { return inner_->NextHole(from, at); }

  // Waits until count reads stand at the gate (a cue; the bound only guards against a hang).
  bool HoldsReads(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return held_ == count; });
  }
  void Open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  long Started() {
    const std::lock_guard lock(mutex_);
    return started_;
  }
  // The reads each thread made, in its order.
  std::vector<std::vector<Read>> ByThread() {
    const std::lock_guard lock(mutex_);
    std::vector<std::vector<Read>> reads;
    for (const auto& [thread, its] : byThread_) reads.push_back(its);
    return reads;
  }

 private:
  std::unique_ptr<SharedReads> inner_;
  const std::int64_t from_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int held_ = 0;
  long started_ = 0;
  std::map<std::thread::id, std::vector<Read>> byThread_;
};

// While the loop hands on the hits of a window it read itself (and their copies read the file),
// the threads read nothing: each finishes the read it is in and waits; after the loop moves on
// they go on, and the scan still decides exactly the starts that match.
TEST(AheadScanAlone, ThreadsPauseWhileTheLoopHandsOnHitsAndGoOnAfter) {
  std::mt19937 rng(29);
  std::string data = RandomData(rng, std::size_t{2} << 20, "ab");
  data.replace(1000, 3, "XYZ");
  data.replace(data.size() - 5000, 3, "XYZ");
  TempDrive drive;
  drive.WriteFile("DATA.BIN", data);
  std::unique_ptr<SharedReads> inner;
  ASSERT_EQ(ShareReadsOf(drive.Files(), "DATA.BIN", inner), 0);
  AheadPlan plan;
  plan.len = 3;
  plan.end = static_cast<std::int64_t>(data.size()) - plan.len + 1;
  plan.threads = 2;
  plan.stretch = 64 * 1024;
  plan.piece = 16 * 1024;
  plan.run = 16;  // the first thread takes the first MiB, the second the next
  GatedReads reads(std::move(inner), plan.stretch);  // the first stretch passes, no other piece
  AheadScan scan(reads, PrepareMatcher(ShortText("XYZ"), false, false), plan);
  ASSERT_TRUE(reads.HoldsReads(2));  // one thread past the first stretch, the other at its first

  AheadKnown known = scan.Known(0);
  while (!known.decided) {
    scan.WaitFor(kCue);
    known = scan.Known(0);
  }
  ASSERT_TRUE(known.matches);
  EXPECT_EQ(known.clearTo, 1000);
  const long started = reads.Started();
  reads.Open();  // the two reads under way end; no other may begin
  for (int look = 0; scan.ThreadsPaused() < 2; ++look) {
    ASSERT_LT(look, 60000) << "the threads never paused";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a bound, not a cue
  }
  EXPECT_EQ(reads.Started(), started);

  // The loop moves on past the hit: the threads go on, and the rest is found as before.
  std::vector<std::int64_t> decided = {1001};
  for (std::int64_t from = 1001; from < plan.end;) {
    known = scan.Known(from);
    if (known.clearTo != from) {
      from = known.clearTo;
    } else if (known.decided) {
      if (known.matches) decided.push_back(from + 1);
      ++from;
    } else {
      scan.WaitFor(kCue);
    }
  }
  EXPECT_GT(reads.Started(), started);
  EXPECT_EQ(decided,
            (std::vector<std::int64_t>{1001, static_cast<std::int64_t>(data.size()) - 4999}));
}

// In a range with holes the threads follow its data: one for every dataPerThread bytes of it, and
// none below (the loop then scans alone); a dense range starts them all. Each finds every match.
TEST(AheadScanAlone, TheThreadsOfARangeWithHolesFollowItsData) {
  constexpr std::int64_t kSize = std::int64_t{1} << 20;
  constexpr std::int64_t kData = 64 * 1024;  // dataPerThread
  struct Case {
    const char* label;
    std::vector<std::pair<std::int64_t, std::int64_t>> holes;
    int threads;
  };
  const Case cases[] = {
      {"dense", {}, 6},
      {"three stretches of data",
       {{kData, 300000}, {300000 + kData, 700000}, {700000 + kData, kSize}},
       3},
      {"data short of one thread's", {{kData / 2, kSize}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::mt19937 rng(7);
    std::string data = RandomData(rng, static_cast<std::size_t>(kSize), "ab");
    for (const auto& [from, to] : c.holes) {
      data.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from),
                   static_cast<std::size_t>(to - from), '\0');
    }
    std::vector<std::int64_t> planted = {10, kData / 2 - 3, 300000 + 100, 700000 + kData - 3};
    for (std::int64_t at : planted) data.replace(static_cast<std::size_t>(at), 3, "XYZ");
    TempDrive drive;
    drive.WriteFile("DATA.BIN", data);
    FaultyFiles files(drive.Files());
    for (const auto& [from, to] : c.holes) files.FakeHole(from, to);
    std::unique_ptr<SharedReads> reads;
    ASSERT_EQ(ShareReadsOf(files, "DATA.BIN", reads), 0);
    AheadPlan plan;
    plan.len = 3;
    plan.end = kSize - plan.len + 1;
    plan.passHoles = true;
    plan.threads = 6;
    plan.stretch = 32 * 1024;
    plan.dataPerThread = kData;
    AheadScan scan(*reads, PrepareMatcher(ShortText("XYZ"), false, false), plan);
    EXPECT_EQ(scan.Threads(), c.threads);
    std::vector<std::int64_t> found;
    for (std::int64_t from = 0; from < plan.end;) {
      const AheadKnown known = scan.Known(from);
      if (known.clearTo != from) {
        from = known.clearTo;
      } else if (known.decided) {
        if (known.matches) found.push_back(from);
        ++from;
      } else if (!scan.Help()) {
        scan.WaitFor(kCue);
      }
    }
    std::vector<std::int64_t> expected;
    for (std::int64_t at : planted) {
      const bool inHole = std::any_of(c.holes.begin(), c.holes.end(), [&](const auto& hole) {
        return at >= hole.first && at < hole.second;
      });
      if (!inHole) expected.push_back(at);
    }
    EXPECT_EQ(found, expected);
  }
}

// A cold range is read backwards in the pieces and the runs forwards reads it in, only claimed
// from the top down: one run per thread, each read upwards, the short one at the top. The device
// then serves both directions alike.
TEST(AheadScanAlone, BackwardsReadsTheRunsAndPiecesOfForwards) {
  using Read = GatedReads::Read;
  std::mt19937 rng(31);
  constexpr std::int64_t kStretch = 64 * 1024;
  constexpr std::int64_t kFirst = 1000;  // the grid starts with the range, not on a page
  // Seventeen stretches, the last cut short: runs of 6, 6 and 5 among three threads.
  const std::string data =
      RandomData(rng, static_cast<std::size_t>(kFirst + 16 * kStretch + 30000 + 2), "ab");
  TempDrive drive;
  drive.WriteFile("DATA.BIN", data);
  struct Walk {
    std::vector<Read> pieces;  // every read, in file order
    std::vector<Read> runs;    // each thread's reads joined, in file order
  };
  auto walk = [&](bool reverse) {
    FaultyFiles files(drive.Files());
    files.LooksColdFor(-1);  // read in runs; the loop never reads a stretch itself
    std::unique_ptr<SharedReads> inner;
    EXPECT_EQ(ShareReadsOf(files, "DATA.BIN", inner), 0);
    AheadPlan plan;
    plan.first = kFirst;
    plan.len = 3;
    plan.end = static_cast<std::int64_t>(data.size()) - plan.len + 1;
    plan.reverse = reverse;
    plan.threads = 3;
    plan.stretch = kStretch;
    plan.piece = 16 * 1024;
    plan.run = 16;
    GatedReads reads(std::move(inner), 0);
    AheadScan scan(reads, PrepareMatcher(ShortText("XYZ"), false, false), plan);
    // Each thread holds its first read, so that each has claimed its run before any ends its own.
    EXPECT_TRUE(reads.HoldsReads(3));
    reads.Open();
    for (std::int64_t from = reverse ? plan.end : plan.first;
         reverse ? from > plan.first : from < plan.end;) {
      const AheadKnown known = scan.Known(from);
      EXPECT_FALSE(known.matches);
      if (known.clearTo != from) {
        from = known.clearTo;
      } else {
        scan.WaitFor(kCue);
      }
    }
    scan.Stop();
    Walk walked;
    for (const std::vector<Read>& its : reads.ByThread()) {
      walked.pieces.insert(walked.pieces.end(), its.begin(), its.end());
      for (std::size_t i = 1; i < its.size();
           ++i) {  // upwards, each where the last one's starts end
        EXPECT_EQ(its[i].offset, its[i - 1].offset + its[i - 1].count - (plan.len - 1));
      }
      walked.runs.push_back(
          {its.front().offset, its.back().offset + its.back().count - its.front().offset});
    }
    std::sort(walked.pieces.begin(), walked.pieces.end());
    std::sort(walked.runs.begin(), walked.runs.end());
    return walked;
  };
  const Walk forwards = walk(false);
  const Walk backwards = walk(true);
  const std::int64_t end = static_cast<std::int64_t>(data.size());
  EXPECT_EQ(forwards.runs,
            (std::vector<Read>{{kFirst, 6 * kStretch + 2},
                               {kFirst + 6 * kStretch, 6 * kStretch + 2},
                               {kFirst + 12 * kStretch, end - kFirst - 12 * kStretch}}));
  EXPECT_EQ(backwards.runs, forwards.runs);
  EXPECT_EQ(backwards.pieces, forwards.pieces);
}

// Whole searches: the threaded one hands on the plain walk's hits, bytes and end, over seeded
// random files and strings, in every mode and range, with and without a cap.
TEST(ThreadedSearch, GivesWhatOneThreadGives) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDrive drive;
    const std::size_t size = std::uniform_int_distribution<std::size_t>(5000, 90000)(rng);
    std::string data = RandomData(rng, size, std::string_view("abcdABCD?\0", 10));
    const std::string pattern = round % 3 == 0 ? "A?c" : (round % 3 == 1 ? "ab" : "CAB?d");
    // A few sure hits, some across the stretches' and windows' edges.
    for (std::size_t at : {std::size_t{0}, std::size_t{2046}, std::size_t{2047}, std::size_t{3000},
                           std::size_t{6000}, size / 2, size - 5}) {
      data.replace(std::min(at, size - pattern.size()), pattern.size(), pattern);
    }
    drive.WriteFile("DATA.BIN", data);
    SearchOf search = SearchFor(drive, pattern, round % 4 >= 2);
    search.jolly = round % 2 == 0;
    search.fold = round % 5 == 1;
    if (search.fold) search.string = std::string(UpperCaseText(ShortText(pattern)).view());
    if (round % 3 == 2) {
      search.range.start = static_cast<std::int64_t>(size / 7);
      search.range.end = static_cast<std::int64_t>(size - size / 9);
    }
    constexpr std::int64_t kCaps[] = {1, 3, std::numeric_limits<std::int64_t>::max()};
    search.cap = kCaps[round % 3];
    FaultyFiles plainFiles(drive.Files());
    FaultyFiles threadedFiles(drive.Files());
    threadedFiles.LooksColdFor(round % 3 == 0 ? 0 : (round % 3 == 1 ? -1 : 4));
    BothRuns runs =
        RunBoth(drive, search, plainFiles, threadedFiles, 2 + round % 6,
                round % 2 == 0 ? 2500 : 40000, {}, true, 1024, round % 4 == 1 ? 1777 : 1 << 20);
    EXPECT_EQ(runs.threaded.sink.Positions(), ReferenceHits(data, search));
    // Without a cap the walk goes on past its first window, which holds a sure hit.
    if (search.cap == std::numeric_limits<std::int64_t>::max()) {
      EXPECT_TRUE(runs.threadsStarted);
    }
  }
}

// Holes faked by the fault-injecting layer over zeros in the file: hits at both edges of each
// hole and straddling them are found in every mode, strings that can match zeros too; the
// holes are not read when the string cannot match zeros.
TEST(ThreadedSearch, HitsAtTheEdgesOfHolesAreFound) {
  constexpr std::int64_t kSize = 400000;
  const std::vector<std::pair<std::int64_t, std::int64_t>> holes = {
      {100000, 150000}, {170000, 230000}, {250000, 300000}, {320000, 380000}};
  std::mt19937 rng(11);
  std::string data = RandomData(rng, static_cast<std::size_t>(kSize), "klmnopqrst");
  for (const auto& [from, to] : holes) {
    data.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from),
                 static_cast<std::size_t>(to - from), '\0');
  }
  auto plant = [&](std::int64_t at, std::string_view bytes) {
    data.replace(static_cast<std::size_t>(at), bytes.size(), bytes);
  };
  plant(holes[0].first - 3, "XYZ");  // ends where the hole begins
  plant(holes[0].second, "XYZ");     // begins where it ends
  plant(holes[1].first - 2, "AB");   // "AB\0\0" straddles the start, "?\0\0C" the end
  plant(holes[1].second, "CD");      // "\0\0CD" straddles the end
  plant(holes[2].first - 1, "G");    // "G?\0" with /J across the start
  plant(holes[2].second, "e");       // "\0\0\0E" with /I across the end
  plant(holes[3].first - 3, "XYZ");
  plant(holes[3].second, "CD");
  struct Case {
    std::string string;
    bool jolly, fold;
    std::int64_t cap;
    bool passable;  // holds a byte no hole can match
  };
  constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
  const std::vector<Case> cases = {
      {"XYZ", false, false, kAll, true},
      {std::string("AB\0\0", 4), false, false, kAll, true},
      {std::string("\0\0CD", 4), false, false, kAll, true},
      {std::string("\0\0\0E", 4), false, true, kAll, true},
      {std::string("G?\0", 3), true, false, kAll, true},
      {std::string("?\0\0C", 4), true, false, kAll, true},
      {std::string("\0\0\0", 3), false, false, 5, false},  // matches inside every hole
      {std::string("?\0?", 3), true, false, 5, false},
  };
  for (const Case& c : cases) {
    for (int variant = 0; variant < 4; ++variant) {
      const bool reverse = variant % 2 == 1;
      const int largestMap = variant < 2 ? 1024 : 0;  // mapped up front, or probed per stretch
      SCOPED_TRACE("string of " + std::to_string(c.string.size()) + " bytes, " +
                   (reverse ? "/R" : "forwards") + (largestMap == 0 ? ", probed" : ", mapped"));
      TempDrive drive;
      drive.WriteFile("DATA.BIN", data);
      SearchOf search = SearchFor(drive, c.string, reverse);
      search.jolly = c.jolly;
      search.fold = c.fold;
      search.cap = c.cap;
      FaultyFiles plainFiles(drive.Files());
      FaultyFiles threadedFiles(drive.Files());
      for (const auto& [from, to] : holes) threadedFiles.FakeHole(from, to);
      constexpr std::int64_t kStretch = 4096;
      // Stretches read whole, or in pieces that do not divide the stretches ending at the holes.
      BothRuns runs = RunBoth(drive, search, plainFiles, threadedFiles, 3, kStretch, {}, true,
                              largestMap, c.string.size() % 2 == 0 ? kStretch : 1000);
      const std::vector<std::int64_t> expected = ReferenceHits(data, search);
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(runs.threaded.sink.Positions(), expected);
      if (c.passable) {
        // At most a stretch's worth at each edge is read.
        EXPECT_LE(threadedFiles.BytesReadInHoles(),
                  2 * kStretch * static_cast<std::int64_t>(holes.size()));
      }
    }
  }
}

// A little data between long holes: the stretch that holds it, begun in the tail before it as
// every stretch after a hole is, ends with the data, and the hole after it is not read.
TEST(ThreadedSearch, AStretchOfLittleDataEndsWithItsData) {
  constexpr std::int64_t kSize = 400000;
  const std::vector<std::pair<std::int64_t, std::int64_t>> holes = {{0, 100000}, {101000, kSize}};
  std::mt19937 rng(5);
  std::string data(static_cast<std::size_t>(kSize), '\0');
  data.replace(100000, 1000, RandomData(rng, 1000, "klmnop"));
  data.replace(100000, 3, "XYZ");  // where the data begins
  data.replace(100500, 3, "XYZ");
  data.replace(101000 - 3, 3, "XYZ");  // where it ends
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "/R" : "forwards");
    TempDrive drive;
    drive.WriteFile("DATA.BIN", data);
    SearchOf search = SearchFor(drive, "XYZ", reverse);
    FaultyFiles plainFiles(drive.Files());
    FaultyFiles threadedFiles(drive.Files());
    for (const auto& [from, to] : holes) threadedFiles.FakeHole(from, to);
    constexpr std::int64_t kStretch = 64 * 1024;  // far longer than the data
    BothRuns runs = RunBoth(drive, search, plainFiles, threadedFiles, 2, kStretch);
    EXPECT_EQ(runs.threaded.sink.Positions(), ReferenceHits(data, search));
    // The candidates' tail on either side of the data, and nothing more.
    EXPECT_LE(threadedFiles.BytesReadInHoles(), 2 * 2);
  }
}

// Backwards, a stretch that ends just below the end of a hole still holds the candidates that
// reach up into the data after it: here the first stretch starts one byte below that end.
TEST(ThreadedSearch, ABackwardStretchEndingInAHoleKeepsTheHitThatReachesOut) {
  constexpr std::int64_t kStretch = 4096;
  std::string data(100000, 'k');
  data.replace(20000, 40000, 40000, '\0');  // the hole [20000, 60000)
  data.replace(60000, 2, "CD");
  for (const std::string& string : {std::string("\0\0CD", 4), std::string("\0\0\0C", 4)}) {
    for (int largestMap : {1024, 0}) {
      TempDrive drive;
      drive.WriteFile("DATA.BIN", data);
      SearchOf search = SearchFor(drive, string, true);
      const auto len = static_cast<std::int64_t>(string.size());
      search.range.end = 60000 - 1 + kStretch + len - 1;
      FaultyFiles plainFiles(drive.Files());
      FaultyFiles threadedFiles(drive.Files());
      threadedFiles.FakeHole(20000, 60000);
      BothRuns runs =
          RunBoth(drive, search, plainFiles, threadedFiles, 2, kStretch, {}, true, largestMap);
      EXPECT_EQ(runs.threaded.sink.Positions(), ReferenceHits(data, search));
      EXPECT_EQ(runs.threaded.sink.Positions().size(), 1U);
    }
  }
}

// A file of many small holes: the stretches between them are far smaller than a window, and the
// few in flight must not hold the search up.
TEST(ThreadedSearch, ManySmallHolesEndWithEveryHit) {
  std::string data(60000, '\0');
  std::vector<std::int64_t> holes;
  for (std::size_t at = 0; at + 70 <= data.size(); at += 70) {
    data.replace(at, 10, (at / 70) % 9 == 0 ? "zzXYZzzzzz" : "zzzzzzzzzz");
    holes.push_back(static_cast<std::int64_t>(at) + 10);  // to 60 bytes on
  }
  TempDrive drive;
  drive.WriteFile("DATA.BIN", data);
  for (bool reverse : {false, true}) {
    for (int largestMap : {1024, 0}) {
      SCOPED_TRACE(std::string(reverse ? "/R" : "forwards") + (largestMap ? ", mapped" : ""));
      FaultyFiles plainFiles(drive.Files());
      FaultyFiles threadedFiles(drive.Files());
      for (std::int64_t hole : holes) threadedFiles.FakeHole(hole, hole + 60);
      SearchOf search = SearchFor(drive, "XYZ", reverse);
      BothRuns runs =
          RunBoth(drive, search, plainFiles, threadedFiles, 2, 4096, {}, true, largestMap);
      EXPECT_EQ(runs.threaded.sink.Positions(), ReferenceHits(data, search));
      EXPECT_EQ(runs.threaded.end, SearchEnd::kRangeDone);
    }
  }
}

// Stretches with more matches than they keep, read in pieces: past the matches kept the loop
// reads every window itself, and the run still hands on every hit in order, in every mode.
TEST(ThreadedSearch, StretchesDenseWithMatchesGiveEveryHit) {
  std::mt19937 rng(13);
  const std::string data = RandomData(rng, 70000, "abAB");
  struct Case {
    std::string string;
    bool jolly, fold;
  };
  const std::vector<Case> cases = {
      {"ab", false, false}, {"a?b", true, false}, {"AB", false, true}, {"b", false, false}};
  for (const Case& c : cases) {
    for (bool reverse : {false, true}) {
      SCOPED_TRACE(c.string + (reverse ? ", /R" : ", forwards"));
      TempDrive drive;
      drive.WriteFile("DATA.BIN", data);
      SearchOf search = SearchFor(drive, c.string, reverse);
      search.jolly = c.jolly;
      search.fold = c.fold;
      search.range.start = 333;
      search.range.end = 69001;
      FaultyFiles plainFiles(drive.Files());
      FaultyFiles threadedFiles(drive.Files());
      BothRuns runs =
          RunBoth(drive, search, plainFiles, threadedFiles, 3, 5000, {}, true, 1024, 1300);
      const std::vector<std::int64_t> expected = ReferenceHits(data, search);
      ASSERT_GT(expected.size(), 20U * AheadScan::kKept);  // well past what the stretches keep
      EXPECT_EQ(runs.threaded.sink.Positions(), expected);
    }
  }
}

// A bad spot in each window in turn: the threaded search fails at that window, after the hits
// of the windows before it, as the plain walk does.
TEST(ThreadedSearch, AReadFailingAtEachWindowFailsAfterTheSameHits) {
  constexpr std::int64_t kSize = 30000;
  std::mt19937 rng(3);
  std::string data = RandomData(rng, static_cast<std::size_t>(kSize), "abcdefgh");
  for (std::size_t at = 5; at + 2 < static_cast<std::size_t>(kSize); at += 1700) {
    data.replace(at, 2, "KQ");
  }
  for (bool reverse : {false, true}) {
    const std::int64_t step = 2048 - 2 + 1;
    for (std::int64_t k = 0;; ++k) {
      const std::int64_t base = reverse ? kSize - 2048 - k * step : k * step;
      if (reverse ? base < 0 : base + 2048 > kSize) break;
      std::int64_t spot = base + 1000;  // in this window, in none before it
      if (data.compare(static_cast<std::size_t>(spot), 2, "KQ") == 0) ++spot;
      SCOPED_TRACE(std::string(reverse ? "/R" : "forwards") + ", window " + std::to_string(k));
      TempDrive drive;
      drive.WriteFile("DATA.BIN", data);
      SearchOf search = SearchFor(drive, "KQ", reverse);
      FaultyFiles plainFiles(drive.Files());
      FaultyFiles threadedFiles(drive.Files());
      plainFiles.FailReadsAt(spot, EIO);
      threadedFiles.FailReadsAt(spot, EIO);
      // Stretches read in pieces: a failing piece ends the verdict of its stretch mid-way.
      BothRuns runs = RunBoth(drive, search, plainFiles, threadedFiles, 4, 3001, {}, true, 1024,
                              k % 2 == 0 ? 3001 : 700);
      EXPECT_EQ(runs.threaded.end, SearchEnd::kReadFailed);
      std::vector<std::int64_t> before;
      for (std::int64_t hit : ReferenceHits(data, search)) {
        if (reverse ? hit - 1 >= base + step : hit - 1 < base) before.push_back(hit);
      }
      EXPECT_EQ(runs.threaded.sink.Positions(), before);
    }
  }
}

// A piece that cannot be read above a match of the same stretch, or below one: backwards the
// match below must not let the loop pass the windows of the piece, forwards the verdict ends at
// the piece, and either way the run fails where one thread fails, after the same hits.
TEST(ThreadedSearch, APieceThatFailsBetweenMatchesOfItsStretch) {
  std::mt19937 rng(17);
  std::string data = RandomData(rng, 40000, "abcdefgh");
  for (std::size_t at : {std::size_t{16500}, std::size_t{22500}, std::size_t{30000}}) {
    data.replace(at, 2, "KQ");
  }
  TempDrive drive;
  drive.WriteFile("DATA.BIN", data);
  for (bool reverse : {false, true}) {
    for (std::int64_t spot : {19500, 21000, 25000, 27500, 33000}) {
      SCOPED_TRACE(std::string(reverse ? "/R" : "forwards") + ", bad spot at " +
                   std::to_string(spot));
      SearchOf search = SearchFor(drive, "KQ", reverse);
      FaultyFiles plainFiles(drive.Files());
      FaultyFiles threadedFiles(drive.Files());
      plainFiles.FailReadsAt(spot, EIO);
      threadedFiles.FailReadsAt(spot, EIO);
      BothRuns runs =
          RunBoth(drive, search, plainFiles, threadedFiles, 2, 8000, {}, true, 1024, 1000);
      EXPECT_EQ(runs.threaded.end, SearchEnd::kReadFailed);
    }
  }
}

// The cap and a stop at a key poll (Esc) end the search as on one thread, and the threads with
// it: no shared read outlives the search. The threaded walk polls once for each stretch of
// windows it passes and while it waits, so a stop at the nth poll comes after a prefix of the
// hits, not after the same ones.
TEST(ThreadedSearch, TheCapAndAStopAtAPollStopTheThreads) {
  std::mt19937 rng(5);
  const std::string data = RandomData(rng, 200000, "abc");
  TempDrive drive;
  drive.WriteFile("DATA.BIN", data);
  // Past the first window (about 25 hits), which is read before the threads start.
  for (long stopAtPoll : {0L, 3L, 5L}) {
    for (bool reverse : {false, true}) {
      SCOPED_TRACE("stop at poll " + std::to_string(stopAtPoll));
      SearchOf search = SearchFor(drive, "abca", reverse);
      search.cap = stopAtPoll == 0 ? 300 : search.cap;
      RecordingSink sink;
      sink.stopAtPoll = stopAtPoll;
      FaultyFiles plainFiles(drive.Files());
      FaultyFiles threadedFiles(drive.Files());
      BothRuns runs =
          RunBoth(drive, search, plainFiles, threadedFiles, 6, 2000, sink, stopAtPoll == 0);
      EXPECT_EQ(runs.threaded.end, SearchEnd::kStopped);
      EXPECT_TRUE(runs.threadsStarted);
      std::vector<std::int64_t> expected = ReferenceHits(data, search);
      const std::vector<std::int64_t> found = runs.threaded.sink.Positions();
      if (stopAtPoll == 0) {
        EXPECT_EQ(found, expected);
      } else {
        ASSERT_LE(found.size(), expected.size());
        expected.resize(found.size());
        EXPECT_EQ(found, expected);
      }
    }
  }
}

// A hit of the first window is handed on (a run copies it then) before any thread reads the
// file: the threads start with the next window and find the later hits, forwards and /R.
TEST(ThreadedSearch, AHitOfTheFirstWindowComesBeforeAnyThreadReads) {
  std::mt19937 rng(11);
  std::string data = RandomData(rng, 300000, "abc");
  for (std::size_t at : {std::size_t{10}, std::size_t{150000}, data.size() - 20}) {
    data.replace(at, 4, "WXYZ");
  }
  TempDrive drive;
  drive.WriteFile("DATA.BIN", data);
  class FirstHitSink final : public SearchSink {
   public:
    explicit FirstHitSink(const FaultyFiles& files) : files_(files) {}
    bool PollKeys(int) override { return true; }
    void Progress(std::int64_t, std::int64_t) override {}
    bool Hit(const SearchHit& hit) override {
      if (hits.empty()) threadsAtFirstHit = files_.SharedReadsReopened();
      hits.push_back(hit.position);
      return true;
    }
    std::vector<std::int64_t> hits;
    long threadsAtFirstHit = -1;

   private:
    const FaultyFiles& files_;
  };
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "/R" : "forwards");
    SearchOf search = SearchFor(drive, "WXYZ", reverse);
    FaultyFiles files(drive.Files());
    FirstHitSink sink(files);
    const Matcher matcher = PrepareMatcher(ShortText(search.string), false, false);
    std::unique_ptr<SearchReader> reader;
    ASSERT_EQ(OpenSearchReader(files, ShortText("DATA.BIN"), search.range, matcher, Tuned(4, 20000),
                               reader),
              0);
    Matcher used = matcher;
    EXPECT_EQ(RunSearch(used, *reader, sink), SearchEnd::kRangeDone);
    reader.reset();
    EXPECT_EQ(sink.threadsAtFirstHit, 0);
    EXPECT_EQ(files.SharedReadsReopened(), 4);
    EXPECT_EQ(sink.hits, ReferenceHits(data, search));
  }
}

// Whole runs with copies, confirmations and Esc at the third one: the threaded run shows and
// copies what one thread does, to the byte.
TEST(ThreadedSearch, WholeRunsShowAndCopyWhatOneThreadDoes) {
  std::mt19937 rng(9);
  const std::string data = RandomData(rng, 150000, "abcd");
  struct Case {
    std::vector<std::string> parameters;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {{"DATA.BIN", "+OUT.BIN", "-\"abcab\"", "/Q", "/N3"}, ""},
      {{"DATA.BIN", "+OUT.BIN", "-\"ab?da\"", "/J", "/Q", "/N2", "/R"}, ""},
      {{"DATA.BIN", "+OUT.BIN", "-\"DCBA\"", "/I", "/Q", "/N1", "/S1000", "/E90000"}, ""},
      {{"DATA.BIN", "+OUT.BIN", "-\"abcab\"", "/P", "/Q", "/N1"}, "SN"},  // then Esc
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters[2]);
    std::string transcripts[2], outputs[2];
    int codes[2] = {-1, -1};
    for (int threaded = 0; threaded < 2; ++threaded) {
      TempDrive drive;
      drive.WriteFile("DATA.BIN", data);
      FaultyFiles files(drive.Files());
      {
        std::unique_ptr<Console> console = MakeScriptedConsole({c.keys, {}}, transcripts[threaded]);
        codes[threaded] =
            RunVorn(c.parameters, *console, files, nullptr, Tuned(threaded != 0 ? 4 : -1, 5000));
      }
      EXPECT_EQ(files.SharedReadsMade(), threaded);
      EXPECT_EQ(files.SharedReadsAlive(), 0);
      outputs[threaded] = drive.Exists("OUT.BIN") ? drive.ReadFile("OUT.BIN") : "";
    }
    EXPECT_EQ(codes[1], codes[0]);
    EXPECT_EQ(codes[0], c.keys.empty() ? 0 : 1);
    EXPECT_EQ(transcripts[1], transcripts[0]);
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_FALSE(outputs[0].empty());
  }
}

}  // namespace
}  // namespace vorn::test
