// The plain walk of the searched range on the calling thread alone. Internal to the search.
#pragma once

#include <cstdint>
#include <memory>

#include "search/matcher.h"
#include "search/scan_window.h"
#include "search/search.h"

namespace vorn {

// A stretch of the searched range read in one request, in which the windows without a match are
// scanned in place.
struct WindowBlock {
  static constexpr std::int64_t kSize = std::int64_t{128} * 1024;
  std::unique_ptr<std::uint8_t[]> bytes;
  std::int64_t start = 0;  // file position of bytes[0]
  std::int64_t length = 0;
  bool failed = false;  // a read came back short or failed: every window is read as it comes
};

class PlainReader final : public WalkingReader {
 public:
  PlainReader(FileLayer& files, FileHandle file, const SearchRange& range)
      : WalkingReader(files, file, range) {}

  // Passes over the full windows ahead in which the matcher finds nothing, as the reads of those
  // windows would (the pace included), but without copying them out of the block. It stops
  // before a window with a match, a window the block could not be filled for and the last
  // window of the range; that one is then read alone, failures included.
  ReadStatus NextWindow(Matcher& matcher, SearchPace& pace) override;

 private:
  ReadStatus SkipWindowsWithoutMatches(Matcher& matcher, SearchPace& pace);
  const std::uint8_t* WindowInBlock(std::int64_t base, bool& failed);

  WindowBlock block_;
  MatchSet scratch_;
};

}  // namespace vorn
