#include "platform/by_name.h"

#include <string_view>

#include "platform/files.h"
#include "util/paths.h"
#include "util/text.h"

namespace vorn {

std::int64_t FileSizeByName(FileLayer& files, const ShortText& name) {
  // "." and ".." and every name ending in a dot are refused, as is a name with wildcards: the
  // size belongs to one named file, never to the first of a pattern's matches.
  if (name.empty() || name.At(name.size()) == '.') return -1;
  if (name.view().find_first_of("*?") != std::string_view::npos) return -1;
  FoundEntry entry;
  if (files.FindFirst(name, entry) != 0) return -1;
  return entry.size;
}

std::int16_t MakeDirectories(FileLayer& files, const ShortText& path) {
  if (std::uint8_t fault = CheckDirectoryPath(path)) return fault;

  ShortText remembered;
  // Without a directory to come back to, nothing is changed.
  if (files.CurrentDirectory(remembered) != 0) return -3;

  std::int16_t status = 0;
  bool created = false;
  ShortText rest = path;
  if (HasDriveColon(rest)) {
    if (files.ChangeDirectory(rest.Sub(1, 2)) != 0) status = -1;
    rest = DeleteChars(rest, 1, 2);
  }
  // The first component keeps a leading "\" (a directory under the root); every later one loses
  // the "\" the split leaves in front of it.
  bool first = true;
  while (status == 0 && !rest.empty()) {
    ShortText component;
    SplitAtDelimiters(rest, "\\", component, rest);
    if (!first) component = DeleteChars(component, 1, 1);
    first = false;
    if (files.ChangeDirectory(component) == 0) continue;
    if (component == "..") {
      status = -2;
      break;
    }
    if (files.MakeDirectory(component) == 0) created = true;
    if (files.ChangeDirectory(component) != 0) status = -3;
  }
  if (status == 0 && !created) status = -4;

  // The way back is not looked at: the status of what was made stands whatever it gives.
  (void)files.ChangeDirectory(remembered);
  return status;
}

}  // namespace vorn
