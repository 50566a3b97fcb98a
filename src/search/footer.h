// Where a copy through a footer ends: the first occurrence of the footer that begins after a hit,
// found with the search's own matcher in blocks read forwards through the file layer, whatever
// the direction of the search.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "search/matcher.h"
#include "search/search.h"

namespace vorn {

// The footer's matcher and the block the file is read into, kept from one hit to the next.
struct FooterFinder {
  Matcher matcher;
  std::vector<std::uint8_t> block;
};

FooterFinder PrepareFooter(const ShortText& footer, bool jolly, bool fold);

enum class FooterEnd {
  kFound,       // end holds the 0-based offset just past the footer's last byte
  kMissing,     // no occurrence lies wholly in the stretch
  kStopped,     // the pace said to stop
  kReadFailed,  // a positioning or a read failed, or came back short (the file shrank)
};

// The first occurrence of the footer that begins at or after the 0-based offset from and ends at
// or before limit, in the open file. The pace's keys are polled after every block.
[[nodiscard]] FooterEnd FindFooter(FileLayer& files, FileHandle file, FooterFinder& finder,
                                   std::int64_t from, std::int64_t limit, SearchPace& pace,
                                   std::int64_t& end);

}  // namespace vorn
