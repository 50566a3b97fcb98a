// The scan windows over the searched range, as the hit loop reads them. Internal to the search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "search/search.h"
#include "util/short_text.h"

namespace vorn {

struct ScanWindow {
  std::array<std::uint8_t, kWindowSize> bytes{};  // window byte 1 is bytes[0], as in the file
  std::uint16_t fill = 0;
};

// The next window towards the end of the range, overlapping the last one by len - 1 bytes; turns
// rangeDone on (and closes searchFile) with the window that is not full. Read failures end the
// run with fatal error 9, Esc with fatal error 10. The bytes are the file's own: the matcher
// folds case as it compares, and the hit loop folds only the bytes it shows.
void ReadForwardWindow(Console& console, FileLayer& files, const RunSettings& settings,
                       SearchState& state, ScanWindow& window);
// The same towards the start of the range; bytes inside a window still stand in file order.
void ReadBackwardWindow(Console& console, FileLayer& files, const RunSettings& settings,
                        SearchState& state, ScanWindow& window);

struct Matcher;
struct MatchSet;

// A stretch of the searched range read in one request, in which the windows without a match are
// scanned in place.
struct WindowBlock {
  static constexpr std::int64_t kSize = 128 * 1024;
  std::unique_ptr<std::uint8_t[]> bytes;
  std::int64_t start = 0;  // file position of bytes[0]
  std::int64_t length = 0;
  bool failed = false;  // a read came back short or failed: every window is read as it comes
};

// Passes over the full windows ahead in which the matcher finds nothing, as the reads of those
// windows would (the search state, the keyboard polls), but without copying them out of the
// block. It stops before a window with a match, a window the block could not be filled for and
// the last window of the range: the next read delivers that one as always, failures included.
void SkipWindowsWithoutMatches(Console& console, FileLayer& files, const RunSettings& settings,
                               SearchState& state, Matcher& matcher, MatchSet& scratch,
                               WindowBlock& block);

// Consumes one waiting key (both halves of an extended key); Esc ends the run with fatal error 10.
void PollAbortKey(Console& console, const RunSettings& settings);

// The len bytes of the window from window byte i (from 1).
ShortText ForwardCandidate(const ScanWindow& window, std::size_t len, int i);

}  // namespace vorn
