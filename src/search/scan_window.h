// The scan windows over the searched range, as the hit loop reads them. Internal to the search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// Consumes one waiting key (both halves of an extended key); Esc ends the run with fatal error 10.
void PollAbortKey(Console& console, const RunSettings& settings);

// The len bytes of the window from window byte i (from 1).
ShortText ForwardCandidate(const ScanWindow& window, std::size_t len, int i);

}  // namespace vorn
