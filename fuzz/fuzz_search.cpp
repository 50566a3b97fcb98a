// Fuzz target: the search against the byte-by-byte reference (tests/support/reference_search.h).
// Each input gives a file's bytes, a string with its options and a range; the matcher is run
// over the file's windows at every filter width this processor has, then the whole search with
// each of the two readers: the plain walk, and the walk that scans ahead on threads (in stretches
// and pieces of the sizes the input picks, the runs of zeros it picks taken for holes). Every
// window must mark exactly the reference's offsets, and both searches must hand on exactly the
// reference's hits, with the file's bytes, in the search's order, up to the cap, and end alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/files.h"
#include "search/matcher.h"
#include "search/search.h"
#include "support/faulty_files.h"
#include "support/recording_sink.h"
#include "support/reference_search.h"
#include "support/temp_drive.h"
#include "util/short_text.h"

namespace {

using vorn::ShortText;
using vorn::test::ReferenceString;

struct Input {
  bool jolly = false, fold = false, reverse = false, holes = false;
  int threads = 2;
  std::int64_t stretch = 1;
  std::int64_t piece = 1;
  int largestMap = 1024;
  std::int64_t cap = std::numeric_limits<std::int64_t>::max();
  std::string string;
  std::string data;
  vorn::SearchRange range;
};

// The reference looks at every byte of every candidate: a bound on the bytes times the string's
// length keeps an input to a fraction of a second.
constexpr std::size_t kLargestData = std::size_t{1} << 18;
constexpr std::size_t kLargestWork = std::size_t{1} << 24;

// Header of 8 bytes: options (jolly, fold, reverse, holes: bits 0 to 3; the map of holes up
// front or probed: bit 4), the string's length, where the range starts and ends (in 256ths of
// the file), how often the data stands in the file, the threads and the sizes of stretch and
// piece, the cap; then the string, then the data.
bool Parse(std::string_view bytes, Input& input) {
  if (bytes.size() < 9) return false;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned options = at(0);
  input.jolly = (options & 1) != 0;
  input.fold = (options & 2) != 0;
  input.reverse = (options & 4) != 0;
  input.holes = (options & 8) != 0;
  input.largestMap = (options & 16) != 0 ? 0 : 1024;
  const std::size_t len = std::clamp<std::size_t>(at(1), 1, 255);
  const unsigned startAt = at(2), endAt = at(3);
  const std::size_t repeats = 1 + at(4) % 64;
  input.threads = 2 + at(5) % 3;  // two at least, so that the walk that scans ahead is chosen
  constexpr std::int64_t kStretches[] = {1, 7, 100, 2041, 2047, 4096, 10007, 65536};
  constexpr std::int64_t kPieces[] = {3, 1000, 2049, std::int64_t{1} << 20};
  input.stretch = kStretches[(at(5) >> 2) % 8];
  input.piece = kPieces[(at(5) >> 5) % 4];
  constexpr std::int64_t kCaps[] = {1, 2, 3, 64, 65, std::numeric_limits<std::int64_t>::max()};
  input.cap = kCaps[at(6) % 6];
  bytes.remove_prefix(8);
  if (bytes.size() < len + 1) return false;
  input.string = bytes.substr(0, len);
  const std::string_view once = bytes.substr(len);
  std::size_t times = std::min(repeats, kLargestData / once.size());
  times = std::min(times, std::max<std::size_t>(1, kLargestWork / (once.size() * len)));
  for (std::size_t i = 0; i < times; ++i) input.data += once;
  const auto size = static_cast<std::int64_t>(input.data.size());
  input.range.start = size * startAt / 256;
  input.range.end = std::max(input.range.start, size - size * endAt / 256);
  input.range.len = static_cast<int>(len);
  input.range.reverse = input.reverse;
  return true;
}

// The filter widths this processor can run.
std::vector<int> LaneWidths() {
  const int best = vorn::PrepareMatcher(ShortText("x"), false).lanes;
  std::vector<int> widths;
  for (int lanes : {1, 16, 32}) {
    if (lanes <= best) widths.push_back(lanes);
  }
  return widths;
}

// One matcher over the file's windows, as a forward walk of the whole file reads them, so that
// its choice of filter carries from window to window.
void CheckMatcher(const Input& input, const ReferenceString& string, int lanes) {
  vorn::Matcher matcher = vorn::PrepareMatcher(ShortText(input.string), input.jolly, input.fold);
  matcher.lanes = lanes;
  const auto size = static_cast<std::int64_t>(input.data.size());
  const std::int64_t step = vorn::kWindowSize - input.range.len + 1;
  vorn::MatchSet hits;
  for (std::int64_t base = 0; base < size; base += step) {
    const std::int64_t fill = std::min<std::int64_t>(vorn::kWindowSize, size - base);
    const std::string_view window(input.data.data() + base, static_cast<std::size_t>(fill));
    const int marked =
        vorn::FindMatches(matcher, reinterpret_cast<const std::uint8_t*>(window.data()),
                          static_cast<int>(fill), hits);
    const std::vector<int> expected = vorn::test::ReferenceOffsets(window, string);
    FUZZ_CHECK(marked == static_cast<int>(expected.size()));
    for (int offset : expected) FUZZ_CHECK(hits.Has(offset));
    if (fill < vorn::kWindowSize) break;
  }
}

// The runs of at least a window's worth of zeros, taken for holes by the threaded reads.
std::vector<std::pair<std::int64_t, std::int64_t>> ZeroRuns(const std::string& data) {
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  std::size_t at = 0;
  while (at < data.size()) {
    if (data[at] != '\0') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < data.size() && data[end] == '\0') ++end;
    if (end - at >= 64)
      runs.push_back({static_cast<std::int64_t>(at), static_cast<std::int64_t>(end)});
    at = end;
  }
  return runs;
}

vorn::test::RecordedSearch Search(const Input& input, vorn::FileLayer& files,
                                  const vorn::AheadTuning& tuning) {
  vorn::test::RecordingSink sink;
  sink.cap = input.cap;
  return vorn::test::RecordSearch(files, "DATA.BIN", input.range, ShortText(input.string),
                                  input.jolly, input.fold, sink, tuning);
}

void CheckSearch(const Input& input, const vorn::test::RecordedSearch& run,
                 const std::vector<std::int64_t>& expected) {
  FUZZ_CHECK(run.openStatus == 0);
  FUZZ_CHECK(run.sink.Positions() == expected);
  const bool capped = static_cast<std::int64_t>(expected.size()) == input.cap;
  FUZZ_CHECK(run.end == (capped ? vorn::SearchEnd::kStopped : vorn::SearchEnd::kRangeDone));
  for (const vorn::test::SinkEvent& hit : run.sink.Of(vorn::test::SinkEvent::kHit)) {
    FUZZ_CHECK(hit.bytes ==
               input.data.substr(static_cast<std::size_t>(hit.value - 1), input.string.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::LimitFileSizes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input;
  if (!Parse(std::string_view(reinterpret_cast<const char*>(data), size), input)) return 0;
  const ReferenceString string{input.string, input.jolly, input.fold};

  for (int lanes : LaneWidths()) CheckMatcher(input, string, lanes);
  const vorn::Matcher prepared =
      vorn::PrepareMatcher(ShortText(input.string), input.jolly, input.fold);
  const std::string zeros(input.string.size(), '\0');
  FUZZ_CHECK(vorn::CanMatchZeros(prepared) == vorn::test::ReferenceMatchesAt(zeros, 0, string));

  vorn::test::TempDrive drive;
  drive.WriteFile("DATA.BIN", input.data);
  const std::vector<std::int64_t> expected =
      vorn::test::ReferenceHits(input.data, string, input.range, input.cap);

  vorn::AheadTuning plain;
  plain.threads = -1;
  vorn::test::FaultyFiles plainFiles(drive.Files());
  CheckSearch(input, Search(input, plainFiles, plain), expected);
  FUZZ_CHECK(plainFiles.SharedReadsMade() == 0);

  vorn::AheadTuning ahead;
  ahead.threads = input.threads;
  ahead.stretch = input.stretch;
  ahead.piece = input.piece;
  ahead.smallestRange = 0;
  ahead.largestMap = input.largestMap;
  vorn::test::FaultyFiles aheadFiles(drive.Files());
  if (input.holes) {
    for (const auto& [from, to] : ZeroRuns(input.data)) aheadFiles.FakeHole(from, to);
  }
  CheckSearch(input, Search(input, aheadFiles, ahead), expected);
  FUZZ_CHECK(aheadFiles.SharedReadsMade() == 1);
  FUZZ_CHECK(aheadFiles.SharedReadsAlive() == 0);
  return 0;
}
