// The search: overlapping windows of 2048 bytes over the range, every start position tested once,
// each hit reported, confirmed and handed to the copy engine, then the summary. Never returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "run/run_settings.h"
#include "util/short_text.h"

namespace vorn {

class Console;
class FileLayer;

inline constexpr int kWindowSize = 2048;

struct ScanWindow {
  std::array<std::uint8_t, kWindowSize> bytes{};  // window byte 1 is bytes[0]
  std::uint16_t fill = 0;
};

[[noreturn]] void RunSearch(Console& console, FileLayer& files, const RunSettings& settings,
                            SearchState& state);

// The next window towards the end of the range, overlapping the last one by len - 1 bytes; turns
// rangeDone on (and closes searchFile) with the window that is not full. Read failures end the
// run with fatal error 9, Esc with fatal error 10.
void ReadForwardWindow(Console& console, FileLayer& files, const RunSettings& settings,
                       SearchState& state, ScanWindow& window);
// The same towards the start of the range; bytes inside a window still stand in file order.
void ReadBackwardWindow(Console& console, FileLayer& files, const RunSettings& settings,
                        SearchState& state, ScanWindow& window);

// Consumes one waiting key (both halves of an extended key); Esc ends the run with fatal error 10.
void PollAbortKey(Console& console, const RunSettings& settings);

// Candidate i (from 1) of the window for a string of len bytes: forwards window bytes i to
// i + len - 1; backwards counted from the window's end, index 1 being the last len bytes.
ShortText ForwardCandidate(const ScanWindow& window, std::size_t len, int i);
ShortText BackwardCandidate(const ScanWindow& window, std::size_t len, int i);

}  // namespace vorn
