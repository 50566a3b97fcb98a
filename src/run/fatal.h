// The fatal-error reporter of the front end and the search: a fixed message per code, then the
// end of the run with exit code 1.
#pragma once

#include <cstdint>

#include "run/run_settings.h"
#include "util/short_text.h"

namespace vorn {

class Console;

// item is the command item being handled (quoted by codes 3, 4, 5, 7, 11 and 12); the search
// passes an empty one.
[[noreturn]] void FatalError(Console& console, const RunSettings& settings, const ShortText& item,
                             std::uint8_t code);

}  // namespace vorn
