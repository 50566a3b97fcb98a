// Name handling of the host file layer: drive-C paths with "\" turned into host paths, matched
// one component at a time without regard to ASCII case.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn::files_detail {

// Status for a drive other than C: there is no such device.
inline constexpr int kNoSuchDriveStatus = ENODEV;

std::string UpperAscii(std::string_view text);
bool EqualFolded(std::string_view a, std::string_view b);

// The spellings the user typed, keyed by their upper-cased form: whole names and single
// components, since directories are created one component at a time.
struct TypedSpellings {
  std::unordered_map<std::string, std::string> whole;
  std::unordered_map<std::string, std::string> component;
  void Note(std::string_view typed);
};

// What stat of a matched path finds: an entry's record (status 0) or the errno.
struct EntryLook {
  int status = 0;
  struct stat info {};
};

// The entry of hostDirectory that the component names: the one spelled exactly so, else the
// first in byte order that is equal with a-z folded to A-Z, else the component itself (a name
// still to be created); only a spelling that is not there at all is looked for otherwise. When the
// look at the exact spelling already tells what stat of the matched path would find (an entry
// that is no symbolic link, a failure, or no entry and no other spelling), look holds it, so that
// the caller need not ask the host again.
std::string MatchComponent(const std::string& hostDirectory, const std::string& component,
                           std::optional<EntryLook>& look);

// Joins the components under the host root ("" stands for "/").
std::string HostPathOf(const std::string& root, const std::vector<std::string>& components);

struct ResolvedName {
  std::vector<std::string> components;  // below the root, as spelled on the host
  std::string hostPath;
  std::optional<EntryLook> look;  // what stat of hostPath finds, when the match learned it
};

// Resolves a drive-C name against the current directory. Fails with EINVAL for a '/' or NUL
// inside the name, kNoSuchDriveStatus for another drive, ENOENT for a ".." above the root.
[[nodiscard]] int ResolveName(std::string_view name, const std::string& root,
                              const std::vector<std::string>& currentDirectory,
                              const TypedSpellings& typed, ResolvedName& resolved);

// The components of a host directory below root; empty when it does not lie inside root.
std::vector<std::string> ComponentsBelowRoot(const std::string& root, std::string_view hostPath);

}  // namespace vorn::files_detail
