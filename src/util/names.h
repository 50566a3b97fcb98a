// File-name tests: the parts of a path, device names, forbidden characters.
#pragma once

#include <cstdint>

#include "util/short_text.h"

namespace vorn {

// Directory up to its first 67 characters, name up to 8, extension (with its ".") up to 4.
void SplitPath(const ShortText& path, ShortText& directory, ShortText& name, ShortText& extension);
// Everything in front of the name, whole: empty, or ending with the "\" or ":" before the name.
ShortText DirectoryPart(const ShortText& path);
bool IsDeviceName(const ShortText& path);
// Position of the first occurrence of the first forbidden character tried, 0 when there is none.
std::uint8_t FindForbiddenChar(const ShortText& text, bool withWildcards);

}  // namespace vorn
