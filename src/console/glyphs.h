// How a byte of the screen is shown on a terminal: its code page 1252 character in the
// terminal's character set, and a visible one-column glyph for the bytes that are no character
// (control bytes and the five bytes code page 1252 leaves undefined), so that no byte of a name
// or a search string ever reaches the terminal as a control.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorn {

// The UTF-8 text for byte, or (utf8 false) one ASCII byte, '?' for everything outside 32..126.
std::string_view GlyphFor(std::uint8_t byte, bool utf8);

// Whether the locale names UTF-8 as its character set. A locale that names none (unset, C,
// POSIX) is taken as UTF-8, which is what terminals use today.
bool LocaleIsUtf8();

}  // namespace vorn
