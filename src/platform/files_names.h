// Name handling of the host file layer: drive-C paths with "\" between components, found one
// component at a time through the directories themselves (from descriptors, as the kernel walks a
// path) and matched without regard to ASCII case.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vorn::files_detail {

struct FoldedListing;

// Status for a drive other than C: there is no such device.
inline constexpr int kNoSuchDriveStatus = ENODEV;

std::string UpperAscii(std::string_view text);
bool EqualFolded(std::string_view a, std::string_view b);

// The spellings the user typed, keyed by their upper-cased form: each name with every leading
// part of it that ends before a "\" (so that the directories of an outfile, created one after
// the other, are spelled as that argument typed them), and single components for a name that no
// argument began with.
struct TypedSpellings {
  std::unordered_map<std::string, std::string> leading;
  std::unordered_map<std::string, std::string> component;
  void Note(std::string_view typed);
  // The name as typed: its longest leading part some argument typed, then each further
  // component as typed anywhere, or as it stands.
  std::string Spell(std::string_view name) const;
};

// A descriptor of the layer's own, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1);
  // Hands the descriptor over to the caller.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// What stat of a matched entry finds: its record (status 0) or the errno.
struct EntryLook {
  int status = 0;
  struct stat info {};
};

// Reads the entries of a directory open for reading, but "." and "..", until visit returns false;
// takes the descriptor over and closes it. Returns 0 or the errno of a read that failed part way.
[[nodiscard]] int ReadEntries(int readable,
                              const std::function<bool(std::string_view, ino_t)>& visit);

// Where every name starts: the root of drive C and its current directory, each held open, so
// that a name is found through them whatever the length of their host paths.
struct StartingPoints {
  UniqueFd root;
  UniqueFd current;
  int rootStatus = 0;     // why the root could not be held, when it could not
  int currentStatus = 0;  // the same for the current directory
  dev_t rootDevice = 0;
  ino_t rootInode = 0;
};

// Opens the directory a host path names (absolute, or relative to the process's working
// directory), one component at a time, so that no length of the path is too long. -errno on
// failure.
int OpenHostDirectory(const std::string& hostPath);

// Holds root and current: hostCwd, or the root itself when hostCwd lies outside it (a drive C
// rooted beside the working directory).
void OpenStartingPoints(const std::string& root, const std::string& hostCwd,
                        StartingPoints& points);

// The entry of the directory that path (from directory; "" for directory itself) reaches, that
// the component names: the one spelled exactly so, else the first in byte order that is equal
// with a-z folded to A-Z, else the component itself (a name still to be created); only a
// spelling that is not there at all is looked for otherwise. When the look at the exact spelling
// already tells what stat of the entry would find (an entry that is no symbolic link, a failure,
// or no entry and no other spelling), look holds it, so that the caller need not ask again.
std::string MatchComponent(FoldedListing& listing, int directory, const std::string& path,
                           const std::string& component, std::optional<EntryLook>& look);

// A name found component by component: the starting point it is reached from and the host path
// of its matched components from there.
struct ResolvedName {
  int directory = -1;  // one of the starting points
  // The components as spelled on the host, joined by "/"; "." for the starting point itself; with
  // a "/" behind it when the name ended in "\", which asks for a directory.
  std::string entry;
  std::optional<EntryLook> look;  // what stat of the entry finds, when the match learned it
};

// Resolves a drive-C name from the starting points, as the kernel resolves a path: each component
// is matched in the directory the ones before it reached, ".." is that directory's parent (after
// a symbolic link, the parent of its target), and ".." at the root of drive C is the root. Fails
// with EINVAL for a '/' or NUL inside the name and kNoSuchDriveStatus for another drive; what a
// component before the last reaches (nothing, a file) is the host's to say when the name is used.
[[nodiscard]] int ResolveName(std::string_view name, const StartingPoints& points,
                              const TypedSpellings& typed, FoldedListing& listing,
                              ResolvedName& resolved);

// The components of the current directory below the root, from the root down, as spelled on the
// host, found by climbing from it; ENAMETOOLONG once they pass limit bytes with their separators,
// EINVAL when the directory lies outside the root.
[[nodiscard]] int CurrentComponents(const StartingPoints& points, std::size_t limit,
                                    std::string& path);

}  // namespace vorn::files_detail
