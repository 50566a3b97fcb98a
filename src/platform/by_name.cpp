#include "platform/by_name.h"

#include <cerrno>
#include <string_view>

#include "platform/files.h"
#include "platform/process.h"
#include "util/paths.h"
#include "util/text.h"

namespace vorn {

namespace {

// "." and ".." and every name ending in a dot are refused, as is a name with wildcards: the size
// belongs to one named file, never to the first of a pattern's matches.
bool NamesOneFile(const ShortText& name) {
  return !name.empty() && name.At(name.size()) != '.' &&
         name.view().find_first_of("*?") == std::string_view::npos;
}

}  // namespace

std::int64_t SearchedFileSize(FileLayer& files, const ShortText& name) {
  std::int64_t size = -1;
  if (!NamesOneFile(name)) return -1;
  const int status = files.SearchableSize(name, size);
  StopIfRunningShort(status, ErrorPlace::kSizeByName);
  return status == 0 ? size : -1;
}

std::int64_t FileSizeByName(FileLayer& files, const ShortText& name) {
  if (!NamesOneFile(name)) return -1;
  FoundEntry entry;
  const int status = files.FindFirst(name, entry);
  // Not to be taken for a file that is not there.
  StopIfRunningShort(status, ErrorPlace::kSizeByName);
  if (status != 0) return -1;
  return entry.size;
}

namespace {

// The layer tells a directory by refusing to take it as a file.
bool IsDirectory(FileLayer& files, const ShortText& name) {
  FileIdentity identity;
  return files.Identify(name, identity) == EISDIR;
}

}  // namespace

DirectoriesStatus MakeDirectories(FileLayer& files, const ShortText& path) {
  if (std::uint8_t fault = CheckDirectoryPath(path)) return static_cast<DirectoriesStatus>(fault);

  // The path's leading parts spelled as the name it comes from typed them: noted again, they
  // win over another name that typed a leading part of the same letters otherwise.
  files.NoteTypedName(files.TypedSpelling(path).view());
  ShortText reached;  // the path up to the component in hand
  ShortText rest = path;
  if (HasDriveColon(rest)) {
    reached = rest.Sub(1, 2);
    if (!IsDirectory(files, reached)) return DirectoriesStatus::kNoDrive;
    rest = DeleteChars(rest, 1, 2);
  }
  // The first component keeps a leading "\" (a directory under the root); every later one comes
  // with the "\" the split leaves in front of it.
  bool created = false;
  while (!rest.empty()) {
    ShortText component;
    SplitAtDelimiters(rest, "\\", component, rest);
    reached += component;
    if (IsDirectory(files, reached)) continue;
    if (component == ".." || component == "\\..") return DirectoriesStatus::kNoParent;
    if (files.MakeDirectory(reached) == 0) created = true;
    if (!IsDirectory(files, reached)) return DirectoriesStatus::kComponentFailed;
  }
  return created ? DirectoriesStatus::kCreated : DirectoriesStatus::kAllExisted;
}

}  // namespace vorn
