#include "platform/files_names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "platform/files_listing.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorn::files_detail {

namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

char UpperByte(char c) {
  return static_cast<char>(UpperCaseByte(static_cast<std::uint8_t>(c)));
}

bool IsDotName(std::string_view piece) {
  return piece == "." || piece == "..";
}

// Splits at the separator, dropping empty pieces (a doubled or trailing separator).
std::vector<std::string_view> SplitComponents(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    std::size_t cut = text.find(separator);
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

bool SameEntry(const struct stat& a, dev_t device, ino_t inode) {
  return a.st_dev == device && a.st_ino == inode;
}

bool IsRoot(int directory, const StartingPoints& points) {
  struct stat info {};
  return fstat(directory, &info) == 0 && SameEntry(info, points.rootDevice, points.rootInode);
}

// Reads the entries of the directory that path reaches from directory, through a descriptor of
// its own, since the one given may only name it.
template <typename Visit>
int ForEachEntry(int directory, const char* path, Visit visit) {
  const int readable = openat(directory, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return errno;
  return ReadEntries(readable, visit);
}

// The name under which parent holds the directory (device, inode); empty when there is none.
std::string NameInParent(int parent, dev_t device, ino_t inode) {
  std::string found;
  // The entry's own inode number tells it in one pass, except for a directory another file system
  // is mounted on, whose entry holds the inode below the mount.
  for (bool byInode : {true, false}) {
    const int status = ForEachEntry(parent, ".", [&](std::string_view name, ino_t entryInode) {
      if (byInode && entryInode != inode) return true;
      struct stat info {};
      const std::string spelled(name);
      if (fstatat(parent, spelled.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameEntry(info, device, inode)) {
        found = spelled;
        return false;
      }
      return true;
    });
    if (status != 0 || !found.empty()) break;
  }
  return found;
}

// Whether the directory lies at or below the root, found by climbing to the host's root.
bool LiesInsideRoot(int directory, const StartingPoints& points) {
  UniqueFd at(openat(directory, ".", kDirectoryFlags));
  while (at.get() >= 0) {
    struct stat info {};
    if (fstat(at.get(), &info) != 0) return false;
    if (SameEntry(info, points.rootDevice, points.rootInode)) return true;
    UniqueFd parent(openat(at.get(), "..", kDirectoryFlags));
    struct stat above {};
    if (parent.get() < 0 || fstat(parent.get(), &above) != 0) return false;
    if (SameEntry(above, info.st_dev, info.st_ino)) return false;  // the host's root
    at = std::move(parent);
  }
  return false;
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int ReadEntries(int readable, const std::function<bool(std::string_view, ino_t)>& visit) {
  const UniqueFd held(readable);
  // Straight from the kernel into a buffer of its own: a directory stream would ask for the
  // descriptor's state three times and allocate a buffer at every read, and a run that makes a
  // file per hit reads the directory at each of them.
  alignas(dirent64) std::array<char, 32768> buffer;
  for (;;) {
    const ssize_t got = getdents64(readable, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // A read that failed part way has not seen the whole directory.
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const char* record = buffer.data() + at;
      std::uint64_t inode = 0;
      unsigned short length = 0;
      std::memcpy(&inode, record + offsetof(dirent64, d_ino), sizeof inode);
      std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
      const char* name = record + offsetof(dirent64, d_name);
      const std::string_view entry(name, strnlen(name, length - offsetof(dirent64, d_name)));
      if (!IsDotName(entry) && !visit(entry, static_cast<ino_t>(inode))) return 0;
      at += length;
    }
  }
}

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
  const std::size_t first = HasDrive(typed) ? 2 : 0;
  // Every leading part that ends before a "\" after the first component begins, and the whole.
  for (std::size_t cut = typed.find('\\', first + 1); cut != std::string_view::npos;
       cut = typed.find('\\', cut + 1)) {
    if (typed[cut - 1] != '\\')
      leading[UpperAscii(typed.substr(0, cut))] = std::string(typed.substr(0, cut));
  }
  leading[UpperAscii(typed)] = std::string(typed);
  for (std::string_view piece : SplitComponents(typed.substr(first), '\\')) {
    if (!IsDotName(piece)) component[UpperAscii(piece)] = std::string(piece);
  }
}

std::string TypedSpellings::Spell(std::string_view name) const {
  std::size_t cut = name.size();
  std::string spelled;
  while (cut > 0) {
    if (auto found = leading.find(std::string(name.substr(0, cut))); found != leading.end()) {
      spelled = found->second;
      break;
    }
    const std::size_t before = name.rfind('\\', cut - 1);
    cut = before == std::string_view::npos ? 0 : before;
  }
  // The rest, one component at a time; the separators stay where they are.
  std::size_t at = cut;
  if (cut == 0 && HasDrive(name)) {
    spelled = name.substr(0, 2);
    at = 2;
  }
  while (at < name.size()) {
    const std::size_t end = std::min(name.find('\\', at), name.size());
    std::string piece(name.substr(at, end - at));
    if (auto found = component.find(piece); found != component.end() && !IsDotName(piece)) {
      piece = found->second;
    }
    spelled += piece;
    if (end < name.size()) spelled += '\\';
    at = end + 1;
  }
  return spelled;
}

int OpenHostDirectory(const std::string& hostPath) {
  const bool absolute = !hostPath.empty() && hostPath[0] == '/';
  // A relative path starts at the working directory itself, without a descriptor of its own: at
  // the descriptor limit the run holds only what it keeps.
  UniqueFd at(absolute ? open("/", kDirectoryFlags) : -1);
  if (absolute && at.get() < 0) return -errno;
  for (std::string_view piece : SplitComponents(hostPath, '/')) {
    UniqueFd next(
        openat(at.get() >= 0 ? at.get() : AT_FDCWD, std::string(piece).c_str(), kDirectoryFlags));
    if (next.get() < 0) return -errno;
    at = std::move(next);
  }
  if (at.get() < 0) at = UniqueFd(open(".", kDirectoryFlags));
  if (at.get() < 0) return -errno;
  return at.Release();
}

void OpenStartingPoints(const std::string& root, const std::string& hostCwd,
                        StartingPoints& points) {
  const int rootFd = OpenHostDirectory(root.empty() ? "/" : root);
  if (rootFd < 0) {
    points.rootStatus = -rootFd;
    return;
  }
  points.root.Reset(rootFd);
  struct stat info {};
  if (fstat(rootFd, &info) != 0) {
    points.rootStatus = errno;
    return;
  }
  points.rootDevice = info.st_dev;
  points.rootInode = info.st_ino;
  const int current = OpenHostDirectory(hostCwd);
  if (current < 0) {
    points.currentStatus = -current;
    return;
  }
  points.current.Reset(current);
  struct stat hostRoot {};
  const bool rootIsHostRoot =
      stat("/", &hostRoot) == 0 && SameEntry(hostRoot, info.st_dev, info.st_ino);
  if (!rootIsHostRoot && !LiesInsideRoot(current, points)) {
    points.current.Reset(openat(rootFd, ".", kDirectoryFlags));
  }
}

std::string MatchComponent(FoldedListing& listing, int directory, const std::string& path,
                           const std::string& component, std::optional<EntryLook>& look) {
  look.reset();
  const std::string exact = path.empty() ? component : path + "/" + component;
  struct stat info {};
  if (fstatat(directory, exact.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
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
  std::string best;
  const int status = FindFolded(listing, directory, path, component, best);
  if (!best.empty()) return best;
  if (status == 0) look = EntryLook{ENOENT, {}};
  // A directory that could not be read for want of descriptors or memory may hold the entry
  // under another spelling: the name fails for that, not as one that is not there.
  if (IsRunningShort(status)) look = EntryLook{status, {}};
  return component;
}

int ResolveName(std::string_view name, const StartingPoints& points, const TypedSpellings& typed,
                FoldedListing& listing, ResolvedName& resolved) {
  resolved.look.reset();
  resolved.entry.assign(1, '.');
  // The program never builds a '/' or NUL into a name; letting one through would reach host
  // directories by a road the drive mapping does not control.
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return EINVAL;
  }
  if (points.rootStatus != 0) return points.rootStatus;
  const std::string spelled = typed.Spell(name);
  std::string_view text = spelled;
  if (HasDrive(text)) {
    if (text[0] != 'C' && text[0] != 'c') return kNoSuchDriveStatus;
    text.remove_prefix(2);
  }
  const bool fromRoot = !text.empty() && text[0] == '\\';
  if (!fromRoot && points.currentStatus != 0) return points.currentStatus;
  resolved.directory = fromRoot ? points.root.get() : points.current.get();
  // The components matched so far, as a host path from resolved.directory: the kernel walks it
  // as it walks any path, so that ".." after a symbolic link is the parent of the link's target
  // and a "." or ".." after a file name fails (ENOTDIR). Only ".." at the root of drive C is ours:
  // it stays there.
  std::string path;
  auto join = [&path](std::string_view piece) {
    if (!path.empty()) path += '/';
    path += piece;
  };
  for (std::string_view piece : SplitComponents(text, '\\')) {
    // What the match learned is about the component it matched, and no other.
    resolved.look.reset();
    if (piece == ".") {
      if (!path.empty()) join(piece);
      continue;
    }
    if (piece == "..") {
      struct stat reached {};
      const bool atRoot = path.empty()
                              ? IsRoot(resolved.directory, points)
                              : fstatat(resolved.directory, path.c_str(), &reached, 0) == 0 &&
                                    SameEntry(reached, points.rootDevice, points.rootInode);
      if (atRoot) {
        resolved.directory = points.root.get();
        path.clear();
      } else {
        join(piece);
      }
      continue;
    }
    join(MatchComponent(listing, resolved.directory, path, std::string(piece), resolved.look));
  }
  if (!path.empty()) {
    resolved.entry = std::move(path);
    // A trailing separator asks for a directory; the host checks that for us.
    if (text.size() > 1 && text.back() == '\\') {
      resolved.entry += '/';
      resolved.look.reset();
    }
  }
  return 0;
}

int CurrentComponents(const StartingPoints& points, std::size_t limit, std::string& path) {
  if (points.currentStatus != 0) return points.currentStatus;
  std::vector<std::string> names;
  std::size_t length = 0;
  UniqueFd at(openat(points.current.get(), ".", kDirectoryFlags));
  if (at.get() < 0) return errno;
  for (;;) {
    struct stat info {};
    if (fstat(at.get(), &info) != 0) return errno;
    if (SameEntry(info, points.rootDevice, points.rootInode)) break;
    UniqueFd parent(openat(at.get(), "..", kDirectoryFlags));
    if (parent.get() < 0) return errno;
    struct stat above {};
    if (fstat(parent.get(), &above) != 0) return errno;
    if (SameEntry(above, info.st_dev, info.st_ino)) return EINVAL;  // above the root
    std::string name = NameInParent(parent.get(), info.st_dev, info.st_ino);
    if (name.empty()) return ENOENT;
    // A host name holding "\\" has no drive-C spelling that leads back to it.
    if (name.find('\\') != std::string::npos) return EINVAL;
    length += name.size() + (names.empty() ? 0 : 1);
    if (length > limit) return ENAMETOOLONG;
    names.push_back(std::move(name));
    at = std::move(parent);
  }
  path.clear();
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!path.empty()) path += '\\';
    path += *name;
  }
  return 0;
}

}  // namespace vorn::files_detail
