// Text helpers shared by the command-line parser, the copy-request decoder and the path checks.
// Every operation works on its own copies, so an argument may also receive the result.
#pragma once

#include <cstdint>

#include "util/short_text.h"

namespace vorn {

// Cuts the next item off text: head followed by rest is always text.
void SplitAtDelimiters(ShortText text, ShortText delimiters, ShortText& head, ShortText& rest);
ShortText TrimLeading(const ShortText& text);  // drops leading blanks and tabs
// The one ASCII case fold of the program: a-z to A-Z, every other byte as it is. Without a
// branch, since the matcher folds every window byte with it.
constexpr std::uint8_t UpperCaseByte(std::uint8_t byte) {
  return static_cast<std::uint8_t>(byte - (static_cast<std::uint8_t>(byte - 'a') < 26 ? 32 : 0));
}

ShortText UpperCaseText(ShortText text);  // a-z -> A-Z only
bool IsLetter(unsigned char character);
ShortText DeleteChars(const ShortText& text, std::int16_t index, std::int16_t count);
std::uint8_t LastPosition(const ShortText& pattern, const ShortText& text, std::uint8_t limit);
std::uint8_t CountOccurrences(const ShortText& pattern, const ShortText& text, std::uint8_t index,
                              bool fromIndex);

}  // namespace vorn
