// File-name tests and the size of a file found by name.
#pragma once

#include <cstdint>

#include "util/short_text.h"

namespace vorn {

class FileLayer;

// Directory up to its first 67 characters, name up to 8, extension (with its ".") up to 4.
void SplitPath(const ShortText& path, ShortText& directory, ShortText& name, ShortText& extension);
// Everything in front of the name, whole: empty, or ending with the "\" or ":" before the name.
ShortText DirectoryPart(const ShortText& path);
bool IsDeviceName(const ShortText& path);
// Position of the first occurrence of the first forbidden character tried, 0 when there is none.
std::uint8_t FindForbiddenChar(const ShortText& text, bool withWildcards);
// Size in bytes of the regular file the name finds; -1 when none is found or the name is refused.
std::int64_t FileSizeByName(FileLayer& files, const ShortText& name);

}  // namespace vorn
