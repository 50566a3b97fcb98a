// The search: overlapping windows of 2048 bytes over a range of one file, every start position
// tested once, each hit handed to a sink in the order of the search direction. Three parts with
// one job each: the reader walks the windows and says what it read or what went wrong, the
// matcher (matcher.h) only finds, and the sink receives the hits and the pace of the walk and
// says whether to go on. The search writes nothing and ends nothing: what a hit, a key or a
// failure means to the user is the sink's and its caller's.
#pragma once

#include <array>
#include <chrono>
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
  kWindow,       // the next window stands in Window()
  kStopped,      // the pace said to stop
  kFailed,       // a positioning or a read failed, or came back short (the file shrank)
  kCloseFailed,  // the range's last window was read, but closing the file failed: CloseStatus()
};

// Walks the windows of one range. There are two: the plain walk of one thread, and the walk
// that scans the stretches ahead on threads of its own; the one a search gets is chosen once,
// where it is opened (OpenSearchReader), and the search asks nothing else of it.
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
  // The status of the failed close that kCloseFailed reported; 0 before.
  virtual int CloseStatus() const = 0;
};

// How the search scans ahead on threads of its own. The run takes it as the machine gives it;
// tests set it to run threads over small files, or none.
struct AheadTuning {
  int threads = 0;           // 0: by the usable cores; below 0: none, one thread walks the range
  std::int64_t stretch = 0;  // 0: by the range and the threads
  std::int64_t piece = std::int64_t{64} * 1024;
  // Below this the range is walked on one thread: starting threads would cost more than they win.
  std::int64_t smallestRange = std::int64_t{4} * 1024 * 1024;
  // With threads by the usable cores, a range with holes (in few extents) starts one for every
  // this many bytes of its data, and none below: the scan of a sparse range whose data is small is
  // over before many threads would have started (a copy of a sparse 4 GiB range with 20 MiB of
  // data took 1.1 x the time with 14 threads of what it took with 2). A dense range starts them
  // all from smallestRange on.
  std::int64_t dataPerThread = std::int64_t{8} * 1024 * 1024;
  int largestMap = 1024;  // the holes are mapped up front when the data lies in no more extents
  std::int64_t run = 0;   // the most bytes a thread reads as one run; 0: the program's own
  // Told after each wait of the walk for its threads, with the longest it may have lasted: a
  // test's own time source takes it as passed. None in the program.
  void (*waited)(std::chrono::milliseconds) = nullptr;
};

// The reader of a file of the file layer, for the matcher prepared for the range's string:
// opens name (read-only: the search never writes it) and closes it after the range's last
// window, or when the reader goes before it. The walk that scans ahead is chosen when the range
// is large enough, the machine has a core to spare or the string cannot match a hole, and the
// layer gives the threads a descriptor to read through; otherwise the plain walk. A status
// other than 0 is the open's, or that of learning which file it opened, given to opened when
// asked for.
[[nodiscard]] int OpenSearchReader(FileLayer& files, const ShortText& name,
                                   const SearchRange& range, const Matcher& matcher,
                                   const AheadTuning& tuning, std::unique_ptr<SearchReader>& reader,
                                   FileIdentity* opened = nullptr);

enum class SearchEnd {
  kRangeDone,    // every candidate of the range was tested
  kStopped,      // the sink said to stop, at a hit or at the pace
  kReadFailed,   // the reader failed: the hits before the failure were handed on
  kCloseFailed,  // the file could not be closed after the last window (the reader's CloseStatus)
};

// The windows of reader, their matches handed to sink, until the range is done, the sink says
// stop or the reader fails; returns which. The matcher is the one prepared for the range's
// string (the one the reader was opened for); its choice of filter carries from window to
// window. Nothing is thrown through it: the sink keeps whatever ends the run for its caller.
[[nodiscard]] SearchEnd RunSearch(Matcher& matcher, SearchReader& reader, SearchSink& sink);

}  // namespace vorn
