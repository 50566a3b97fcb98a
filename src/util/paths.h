// Whole paths: shortening for the console, and the check of a directory path.
#pragma once

#include <cstdint>

#include "util/short_text.h"

namespace vorn {

// True when the second character is the ":" after a drive letter.
bool HasDriveColon(const ShortText& path);
ShortText ShortenPathForDisplay(const ShortText& path, std::uint8_t width);
std::uint8_t CheckDirectoryPath(const ShortText& path);  // 0, or the position of the fault

}  // namespace vorn
