// Whole paths: shortening for the console, and creation of missing directories.
#pragma once

#include <cstdint>

#include "util/short_text.h"

namespace vorn {

class FileLayer;

ShortText ShortenPathForDisplay(const ShortText& path, std::uint8_t width);
std::uint8_t CheckDirectoryPath(const ShortText& path);  // 0, or the position of the fault
// 0 created, -1 drive, -2 "..", -3 a component, -4 nothing to create, 1..255 refused by the check.
// The layer's current directory is the same afterwards as before, on every return; when it cannot
// be read, nothing is tried and the status is -3.
std::int16_t MakeDirectories(FileLayer& files, const ShortText& path);

}  // namespace vorn
