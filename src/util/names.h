// File-name tests and the size of a file found by name.
#pragma once

#include <cstdint>

#include "util/short_text.h"

namespace vorn {

class FileLayer;

void SplitPath(const ShortText& path, ShortText& directory, ShortText& name, ShortText& extension);
ShortText DirectoryPart(const ShortText& path);
bool IsDeviceName(const ShortText& path);
std::uint8_t FindForbiddenChar(const ShortText& text, bool withWildcards);
// Size in bytes of the regular file the name finds; -1 when none is found or the name is refused.
std::int64_t FileSizeByName(FileLayer& files, const ShortText& name);

}  // namespace vorn
