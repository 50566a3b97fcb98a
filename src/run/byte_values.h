// The rows of byte values that the settings echo shows for the search string and the search shows
// for the bytes found at a hit.
#pragma once

#include "util/short_text.h"

namespace vorn {

class Console;

// Every byte with leading zeros decided against 10 and 100 in both bases (005, 0A, 041, 64, FF),
// each followed by a blank, a new row begun before a value whenever the cursor is past column 77;
// the row is ended.
void WriteByteValues(Console& console, const ShortText& bytes, bool hexadecimal);

}  // namespace vorn
