#include "platform/files_listing.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vorn::files_detail {

namespace {

// Changes that add or take away a name, and the ends of the watch itself. A child's attributes
// change nothing here; the directory's own may take away the right to read it.
constexpr std::uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ATTRIB | IN_ONLYDIR;

// File systems whose every change passes through this kernel, so that the watch hears of it. A
// network or user-space file system may change under another host's hands without a word.
bool IsWatchedWhole(int readable) {
  struct statfs info {};
  if (fstatfs(readable, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

void Forget(FoldedListing& listing) {
  if (listing.watch >= 0) inotify_rm_watch(listing.watcher.get(), listing.watch);
  listing.watch = -1;
  listing.watcher.Reset();
  listing.firstSpelling.clear();
}

bool CanSpareADescriptor() {
  struct rlimit limit {};
  return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= kFewestDescriptorsForWatching;
}

void NoteName(FoldedListing& listing, std::string_view name) {
  std::string& first = listing.firstSpelling[UpperAscii(name)];
  if (first.empty() || name < first) first.assign(name);
}

// Brings what is held up to date with the changes the watch reported; forgets it all when a change
// cannot be followed (a first spelling gone, the queue overflowed, the directory itself changed).
void FollowChanges(FoldedListing& listing) {
  alignas(inotify_event) std::array<char, 16384> buffer;
  while (listing.watch >= 0) {
    const ssize_t got = read(listing.watcher.get(), buffer.data(), buffer.size());
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      // EAGAIN: nothing more is queued. Anything else leaves the queue unknown.
      if (got == 0 || errno != EAGAIN) Forget(listing);
      return;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got) && listing.watch >= 0;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* namePart = buffer.data() + at + sizeof event;
      at += sizeof event + event.len;
      if (event.mask & IN_Q_OVERFLOW) {
        Forget(listing);
        break;
      }
      if (event.wd != listing.watch) continue;  // a directory held before
      const std::string_view name(namePart, event.len == 0 ? 0 : strnlen(namePart, event.len));
      if (event.mask & (IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT) ||
          (event.mask & IN_ATTRIB && name.empty())) {
        Forget(listing);
      } else if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        NoteName(listing, name);
        if (listing.firstSpelling.size() > kMaxListedEntries) Forget(listing);
      } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
        // The next spelling in byte order, if any, is not held: read the directory again.
        auto found = listing.firstSpelling.find(UpperAscii(name));
        if (found != listing.firstSpelling.end() && found->second == name) Forget(listing);
      }
    }
  }
}

// Reads the directory whole for the first spelling of key. What it read is held when a watch on
// the directory could be set first, so that no change made while it reads goes unreported.
int ReadAndHold(FoldedListing& listing, int readable, const struct stat& info,
                const std::string& key, std::string& best) {
  Forget(listing);
  const bool same = info.st_dev == listing.device && info.st_ino == listing.inode;
  if (!same) listing.costInRow = 0;
  if (listing.costInRow >= kWatchFromCost && CanSpareADescriptor() && IsWatchedWhole(readable)) {
    listing.watcher.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // The watch must name this very directory, which only the open descriptor still does.
    const std::string self = "/proc/self/fd/" + std::to_string(readable);
    if (listing.watcher.get() >= 0) {
      listing.watch = inotify_add_watch(listing.watcher.get(), self.c_str(), kWatchedEvents);
    }
    if (listing.watch < 0) listing.watcher.Reset();
  }
  listing.device = info.st_dev;
  listing.inode = info.st_ino;
  bool holding = listing.watch >= 0;
  std::int64_t entries = 0;
  const int status = ReadEntries(readable, [&](std::string_view name, ino_t) {
    ++entries;
    if (EqualFolded(name, key) && (best.empty() || name < best)) best.assign(name);
    if (holding) {
      NoteName(listing, name);
      // A directory too large to hold is still read to its end for this one answer.
      if (listing.firstSpelling.size() > kMaxListedEntries) {
        Forget(listing);
        holding = false;
      }
    }
    return true;
  });
  // Kept from passing what an int64 holds by the cap, whatever the number of reads.
  listing.costInRow = std::min(listing.costInRow + std::max(entries, kReadCharge), kWatchFromCost);
  if (status != 0) Forget(listing);
  return status;
}

}  // namespace

int FindFolded(FoldedListing& listing, int directory, const std::string& path,
               std::string_view component, std::string& best) {
  best.clear();
  const char* at = path.empty() ? "." : path.c_str();
  const std::string key = UpperAscii(component);
  if (listing.watch >= 0) {
    struct stat info {};
    FollowChanges(listing);
    if (listing.watch >= 0 && fstatat(directory, at, &info, 0) == 0 &&
        info.st_dev == listing.device && info.st_ino == listing.inode) {
      if (auto found = listing.firstSpelling.find(key); found != listing.firstSpelling.end()) {
        best = found->second;
      }
      return 0;
    }
  }
  const int readable = openat(directory, at, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return errno;
  struct stat info {};
  if (fstat(readable, &info) != 0) {
    const int status = errno;
    close(readable);
    return status;
  }
  return ReadAndHold(listing, readable, info, key, best);
}

}  // namespace vorn::files_detail
