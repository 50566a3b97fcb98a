// The folded names of the directory the layer last listed, kept for as long as the kernel reports
// every change to it, so that a run making many files in one directory does not read the
// directory once for each new name.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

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
  int readsInRow = 0;  // of that directory, one after the other
  // Each upper-cased name with the first in byte order of its spellings.
  std::unordered_map<std::string, std::string> firstSpelling;
};

// A directory is watched from its third read in a row: a run that names a file once or twice
// spends no descriptor on it, one that makes a file per hit stops reading at the third.
inline constexpr int kReadsBeforeWatching = 3;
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
