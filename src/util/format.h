// Number formatting: thousands separators for what the user reads, plain decimal for what the
// program reads back, and base 16 for single bytes.
#pragma once

#include <cstdint>

#include "util/short_text.h"

namespace vorn {

ShortText FormatThousands(std::int64_t value);  // 1234567 -> 1.234.567, -1000 -> -1.000
ShortText FormatDecimal(std::int64_t value);    // no separators, no leading zeros
ShortText FormatInBase(std::int32_t value, std::uint8_t base);  // empty outside base 2..16

}  // namespace vorn
