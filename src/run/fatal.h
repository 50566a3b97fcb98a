// The fatal-error reporter of the front end and the search: a fixed message per code, then the
// end of the run with exit code 1.
#pragma once

#include <cstdint>

#include "run/run_settings.h"
#include "util/short_text.h"

namespace vorn {

class Console;

// The codes users and scripts see; the numbers are the messages' own and never change.
enum class FatalCode : std::uint8_t {
  kNoSearchFile = 1,
  kStartAfterEnd = 2,
  kBadOutfile = 3,
  kBadSearchString = 4,
  kBadParameter = 5,
  kInfileSize = 6,
  kInfileLoad = 7,
  kSearchFileRefused = 8,
  kReadError = 9,
  kUserAbort = 10,
  kBadOptionValue = 11,
  kRepeatedOption = 12,
  kNoSearchString = 13,
  kSearchFileNotFound = 15,
  kSameFile = 16,
  kNoOutfile = 19,
  kCopyPastEnd = 21,
  kOutfileExists = 22,
  kRangePastFile = 23,
};

// item is the command item being handled (quoted by the messages that name an item); the search
// passes an empty one.
[[noreturn]] void FatalError(Console& console, const RunSettings& settings, const ShortText& item,
                             FatalCode code);

}  // namespace vorn
