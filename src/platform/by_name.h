// What the program asks of the file layer by a name alone: the size of the file a name finds,
// and the creation of the missing directories of a path.
#pragma once

#include <cstdint>

#include "util/short_text.h"

namespace vorn {

class FileLayer;

// Size in bytes of the regular file the name finds; -1 when none is found or the name is refused.
// A look-up that fails for want of descriptors or memory ends the run in the run-time error stop.
[[nodiscard]] std::int64_t FileSizeByName(FileLayer& files, const ShortText& name);

// The size of what a search may read by the name, a regular file or a block device; -1 when
// there is none or the name is refused (running short stops, as for FileSizeByName). Everything
// else of a run asks FileSizeByName.
[[nodiscard]] std::int64_t SearchedFileSize(FileLayer& files, const ShortText& name);

// What MakeDirectories did. The numbers are the statuses the copy engine has always known; a
// value of 1 to 255 is the position at which CheckDirectoryPath refused the path (nothing done).
enum class DirectoriesStatus : std::int16_t {
  kCreated = 0,           // at least one was created, and every directory of the path now exists
  kNoDrive = -1,          // the path's drive cannot be reached
  kNoParent = -2,         // a ".." component leads to no directory
  kComponentFailed = -3,  // a component can neither be entered nor created
  kAllExisted = -4,       // nothing was created: every directory existed already
};

// Whether every directory of the path stands after the call: made now or found there.
inline bool DirectoriesStand(DirectoriesStatus status) {
  return status == DirectoriesStatus::kCreated || status == DirectoriesStatus::kAllExisted;
}

// Creates the missing directories of a path, each inside the one before it. Every prefix of the
// path is a name of its own for the layer, found from the starting points it holds open, so that
// neither the layer's current directory nor the length of its host path plays any part, and a
// new directory takes the spelling typed for that prefix of the path.
[[nodiscard]] DirectoriesStatus MakeDirectories(FileLayer& files, const ShortText& path);

}  // namespace vorn
