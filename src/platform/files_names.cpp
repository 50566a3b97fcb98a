#include "platform/files_names.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <optional>

#include "util/text.h"

namespace vorn::files_detail {

namespace {

char UpperByte(char c) {
  return static_cast<char>(UpperCaseByte(static_cast<std::uint8_t>(c)));
}

bool IsDotName(std::string_view piece) {
  return piece == "." || piece == "..";
}

// Splits at "\", dropping empty pieces (a doubled or trailing separator).
std::vector<std::string_view> SplitComponents(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    std::size_t cut = text.find('\\');
    std::string_view piece = text.substr(0, cut);
    if (!piece.empty()) pieces.push_back(piece);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return pieces;
}

bool HasDrive(std::string_view text) {
  return text.size() >= 2 && text[1] == ':';
}

}  // namespace

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperByte(c);
  return upper;
}

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperByte(a[i]) != UpperByte(b[i])) return false;
  }
  return true;
}

void TypedSpellings::Note(std::string_view typed) {
  if (typed.empty()) return;
  whole[UpperAscii(typed)] = std::string(typed);
  std::string_view rest = HasDrive(typed) ? typed.substr(2) : typed;
  for (std::string_view piece : SplitComponents(rest)) {
    if (!IsDotName(piece)) component[UpperAscii(piece)] = std::string(piece);
  }
}

std::string MatchComponent(const std::string& hostDirectory, const std::string& component,
                           std::optional<EntryLook>& look) {
  look.reset();
  std::string exact = hostDirectory == "/" ? "/" + component : hostDirectory + "/" + component;
  struct stat info;
  if (lstat(exact.c_str(), &info) == 0) {
    // Only a symbolic link makes stat see something else than lstat saw.
    if (!S_ISLNK(info.st_mode)) look = EntryLook{0, info};
    return component;
  }
  // Only an entry that is not there is looked for under another spelling: a look that failed
  // otherwise fails the name, rather than leading to some other entry.
  if (errno != ENOENT) {
    look = EntryLook{errno, {}};
    return component;
  }
  DIR* directory = opendir(hostDirectory.c_str());
  if (directory == nullptr) return component;
  std::optional<std::string> best;
  while (dirent* entry = readdir(directory)) {
    std::string_view name = entry->d_name;
    if (IsDotName(name) || !EqualFolded(name, component)) continue;
    if (!best || name < *best) best = std::string(name);
  }
  closedir(directory);
  if (best) return *best;
  look = EntryLook{ENOENT, {}};
  return component;
}

std::string HostPathOf(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& component : components) {
    path += '/';
    path += component;
  }
  return path.empty() ? "/" : path;
}

int ResolveName(std::string_view name, const std::string& root,
                const std::vector<std::string>& currentDirectory, const TypedSpellings& typed,
                ResolvedName& resolved) {
  // The program never builds a '/' or NUL into a name; letting one through would reach host
  // directories by a road the drive mapping does not control.
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return EINVAL;
  }
  std::string spelled(name);
  if (auto found = typed.whole.find(spelled); found != typed.whole.end()) spelled = found->second;
  std::string_view text = spelled;
  if (HasDrive(text)) {
    if (text[0] != 'C' && text[0] != 'c') return kNoSuchDriveStatus;
    text.remove_prefix(2);
  }
  std::vector<std::string> components;
  if (text.empty() || text[0] != '\\') components = currentDirectory;
  resolved.look.reset();
  for (std::string_view piece : SplitComponents(text)) {
    resolved.look.reset();
    if (piece == ".") continue;
    if (piece == "..") {
      if (components.empty()) return ENOENT;
      components.pop_back();
      continue;
    }
    std::string wanted(piece);
    if (auto found = typed.component.find(wanted); found != typed.component.end()) {
      wanted = found->second;
    }
    components.push_back(MatchComponent(HostPathOf(root, components), wanted, resolved.look));
  }
  resolved.hostPath = HostPathOf(root, components);
  // A trailing separator asks for a directory; the host checks that for us.
  if (!components.empty() && text.size() > 1 && text.back() == '\\') {
    resolved.hostPath += '/';
    resolved.look.reset();
  }
  resolved.components = std::move(components);
  return 0;
}

std::vector<std::string> ComponentsBelowRoot(const std::string& root, std::string_view hostPath) {
  std::vector<std::string> components;
  if (!root.empty()) {
    if (hostPath.substr(0, root.size()) != root) return components;
    hostPath.remove_prefix(root.size());
    if (!hostPath.empty() && hostPath[0] != '/') return components;
  }
  while (!hostPath.empty()) {
    std::size_t cut = hostPath.find('/');
    std::string_view piece = hostPath.substr(0, cut);
    if (piece == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!piece.empty() && piece != ".") {
      components.emplace_back(piece);
    }
    if (cut == std::string_view::npos) break;
    hostPath.remove_prefix(cut + 1);
  }
  return components;
}

}  // namespace vorn::files_detail
