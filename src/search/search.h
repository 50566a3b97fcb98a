// The search: overlapping windows of 2048 bytes over a range of one file, every start position
// tested once, each hit handed to a sink in the order of the search direction. Three parts with
// one job each: the reader walks the windows and says what it read or what went wrong, the
// matcher (matcher.h) only finds, and the sink receives the hits and the pace of the walk and
// says whether to go on. The search writes nothing and ends nothing: what a hit, a key or a
// failure means to the user is the sink's and its caller's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/files.h"
#include "util/short_text.h"

namespace vorn {

struct Matcher;

inline constexpr int kWindowSize = 2048;

// What is searched: the 0-based offsets [start, end) of the file, for a string of len bytes
// (consecutive windows share len - 1 bytes), from the end towards the start when reverse is on.
struct SearchRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
  int len = 1;
  bool reverse = false;
};

// One window as the reader delivers it: the file's own bytes, in file order whatever the search
// direction (the matcher folds case as it compares).
struct ScanWindow {
  std::array<std::uint8_t, kWindowSize> bytes{};
  std::uint16_t fill = 0;  // bytes[0 .. fill) hold the window; the rest is left over
  std::int64_t base = 0;   // file position (0-based) of bytes[0]
};

// A hit: the 1-based position of its first byte and its len bytes as they stand in the file.
struct SearchHit {
  std::int64_t position;
  std::span<const std::uint8_t> bytes;
};

// The pace of the walk, told once per window that is read or passed over: first its key polls,
// then the progress. Supplied by the caller, so that a reader never touches the console.
class SearchPace {
 public:
  // A key typed while the window was read would have had chances polls. False ends the search.
  [[nodiscard]] virtual bool PollKeys(int chances) = 0;
  // done bytes of the range's total are behind the search.
  virtual void Progress(std::int64_t done, std::int64_t total) = 0;

 protected:
  ~SearchPace() = default;
};

class SearchSink : public SearchPace {
 public:
  // Each hit, in the order of the search direction; false ends the search after it.
  [[nodiscard]] virtual bool Hit(const SearchHit& hit) = 0;

 protected:
  ~SearchSink() = default;
};

enum class ReadStatus {
  kWindow,   // the next window stands in Window()
  kStopped,  // the pace said to stop
  kFailed,   // a positioning or a read failed, or came back short (the file shrank)
};

// Walks the windows of one range. A second reader (one that passes over holes, one that scans
// ahead on other threads) replaces this one whole: the search asks nothing else of it.
class SearchReader {
 public:
  virtual ~SearchReader() = default;
  // Brings the next window towards the end of the search into Window(), having passed over the
  // full windows before it in which the matcher finds nothing; every window passed over or
  // read is told to pace. The window that is not full is the range's last: RangeDone() after it.
  [[nodiscard]] virtual ReadStatus NextWindow(Matcher& matcher, SearchPace& pace) = 0;
  virtual const ScanWindow& Window() const = 0;
  virtual bool RangeDone() const = 0;
  virtual const SearchRange& Range() const = 0;
};

// The reader of a file of the file layer: opens name (read-only: the search never writes it) and
// closes it after the range's last window. A status other than 0 is the open's, or that of
// learning which file it opened, given to opened when asked for.
[[nodiscard]] int OpenRangeReader(FileLayer& files, const ShortText& name, const SearchRange& range,
                                  std::unique_ptr<SearchReader>& reader,
                                  FileIdentity* opened = nullptr);

enum class SearchEnd {
  kRangeDone,   // every candidate of the range was tested
  kStopped,     // the sink said to stop
  kReadFailed,  // the reader failed: the hits before the failure were handed on
};

// The windows of reader, their matches handed to sink. The matcher is the one prepared for the
// range's string; its choice of filter carries from window to window.
[[nodiscard]] SearchEnd RunSearch(Matcher& matcher, SearchReader& reader, SearchSink& sink);

}  // namespace vorn
