// What the program asks of the file layer by a name alone: the size of the file a name finds,
// and the creation of the missing directories of a path.
#pragma once

#include <cstdint>

#include "util/short_text.h"

namespace vorn {

class FileLayer;

// Size in bytes of the regular file the name finds; -1 when none is found or the name is refused.
[[nodiscard]] std::int64_t FileSizeByName(FileLayer& files, const ShortText& name);

// 0 created, -1 drive, -2 "..", -3 a component, -4 nothing to create, 1..255 refused by the check.
// The layer's current directory is the same afterwards as before, on every return; when it cannot
// be read, nothing is tried and the status is -3.
[[nodiscard]] std::int16_t MakeDirectories(FileLayer& files, const ShortText& path);

}  // namespace vorn
