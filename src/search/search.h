// The search: overlapping windows of 2048 bytes over the range, every start position tested once,
// each hit reported, confirmed and handed to the copy engine, then the summary. Never returns.
#pragma once

#include "run/run_settings.h"

namespace vorn {

class Console;
class FileLayer;

inline constexpr int kWindowSize = 2048;

[[noreturn]] void RunSearch(Console& console, FileLayer& files, const RunSettings& settings,
                            SearchState& state);

}  // namespace vorn
