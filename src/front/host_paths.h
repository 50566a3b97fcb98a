// Linux paths on the command line: a parameter or a word of a typed line that is a host path
// ("/usr/bin/ls", "data/disk.img", "+out/o.bin") becomes the drive-C path the command text
// understands; every other text is left as it is, so '/' keeps starting options.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

class FileLayer;

// A text, after a leading '+' or '-' (never a '-' followed by a double quote, or by x or X and a
// double quote: a literal), is a host path when it holds a '/' after its first component and
// that component, spelled exactly, names an existing host directory: from the host root for a
// leading '/', else from the working directory. A leading '/' becomes "C:\", every other '/' a
// "\"; the '+' or '-' stays in front.
std::string TakeHostPath(FileLayer& files, std::string_view word);

// The same for each blank-separated word of a typed line; the blanks stay where they were.
std::string TakeHostPaths(FileLayer& files, std::string_view line);

}  // namespace vorn
