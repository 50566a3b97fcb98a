// The folded names of the directory the layer last listed, kept for as long as the kernel reports
// every change to it, so that a run making many files in one directory does not read the
// directory once for each new name.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/files_names.h"

namespace vorn::files_detail {

struct FoldedListing {
  UniqueFd watcher;  // an inotify instance, held only with its watch
  int watch = -1;    // the watch on the listed directory; -1 when nothing is held
  dev_t device = 0;  // the directory last read
  ino_t inode = 0;
  // What the reads of that directory, one after the other, have cost (see kWatchFromCost).
  std::int64_t costInRow = 0;
  // Each upper-cased name with the first in byte order of its spellings.
  std::unordered_map<std::string, std::string> firstSpelling;
};

// A watch is cheap to follow but not to end: closing an inotify instance that held one waits for
// the kernel's grace period (10 to 15 ms here, at the latest when the process exits), as long as a
// few hundred reads of a small directory. So a directory is watched from the read at which the
// reads of it in a row have cost about that much, each counted by its entries and at least
// kReadCharge for its own system calls: a run that makes a few dozen files in a directory reads
// it each time, one that makes a file per hit of thousands stops reading after a few hundred, and
// a directory of many thousand entries is watched from its second read.
inline constexpr std::int64_t kReadCharge = 256;
inline constexpr std::int64_t kWatchFromCost = std::int64_t{1} << 17;
// A run held to fewer descriptors than this keeps them all for its files.
inline constexpr rlim_t kFewestDescriptorsForWatching = 64;

// Directories with more entries than this are read again at each look-up rather than held.
inline constexpr std::size_t kMaxListedEntries = std::size_t{1} << 18;

// The entry of the directory that path reaches from directory ("" for directory itself) that is
// equal to component with a-z folded to A-Z, the first in byte order, in best (empty when there is
// none). The answer is the one a fresh read of the directory gives: what is held is used only
// while the watch on the directory has reported each change, and only on file systems where every
// change passes through this kernel. Returns 0 or the errno of reading the directory.
[[nodiscard]] int FindFolded(FoldedListing& listing, int directory, const std::string& path,
                             std::string_view component, std::string& best);

}  // namespace vorn::files_detail
