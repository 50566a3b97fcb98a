// The settings of one run: a plain record that the front end fills and validates, and that the
// engines then only read.
#pragma once

#include <cstdint>
#include <limits>

#include "util/short_text.h"

namespace vorn {

// The largest hit cap, and the cap of "/Q" without a number: every hit of the range.
inline constexpr std::int32_t kLargestHitCap = std::numeric_limits<std::int32_t>::max();

struct RunSettings {
  std::int64_t copyLength = -1;  // /N; -1 = not given
  std::int64_t rangeStart = 0;   // 0-based first byte of the range
  std::int64_t rangeEnd = -1;    // after validation: 0-based offset just past the range
  std::int32_t maxHits = -1;     // /Q; -1 = not given
  ShortText copyPrefix;
  ShortText outfile;   // upper-cased
  ShortText nomefile;  // upper-cased
  ShortText searchString;
  bool confirm = false;
  bool endIsCount = false;
  bool jolly = false;
  bool ignoreCase = false;
  bool copyToEnd = true;
  bool reverse = false;
  bool append = false;
};

}  // namespace vorn
