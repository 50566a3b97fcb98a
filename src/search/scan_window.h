// The walk of the windows of one range in the search's order, as both readers walk it: where the
// next window stands, the progress, the window read alone, and the file closed after the range's
// last window. Internal to the search; the outside opens a reader through OpenSearchReader.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "search/search.h"

namespace vorn {

// A key typed while a window was read is seen after it; a byte-by-byte reader would have had one
// chance per byte but the last of a full window, so the pace may take that many keys.
inline constexpr int kKeyChancesOfAFullWindow = kWindowSize - 1;

class WindowWalk {
 public:
  // Where a window stands: its first byte and how many bytes it has.
  struct Place {
    std::int64_t base;
    std::int64_t count;
  };

  WindowWalk(FileLayer& files, FileHandle file, const SearchRange& range)
      : files_(files), file_(file), range_(range) {}
  // A walk left before the range's last window (a stop, a failure) closes the file here; the run
  // ends on that cause, not on the close's status.
  ~WindowWalk();
  WindowWalk(const WindowWalk&) = delete;
  WindowWalk& operator=(const WindowWalk&) = delete;

  // The next window: forwards it overlaps the last one by len - 1 bytes from above, backwards
  // from below; the window that is not full is the range's last.
  Place Next() const;
  // The full window at base was passed over unread: the walk goes on after it.
  void Pass(std::int64_t base) {
    base_ = base;
    firstWindow_ = false;
  }
  bool First() const { return firstWindow_; }
  // How far the search has come, after the window of count bytes last passed or read.
  void Report(SearchPace& pace, std::int64_t count) const;
  // Reads the next window alone: one positioning and one read of its bytes, then the pace. A
  // short read means the file shrank under us: a read failure. After the range's last window
  // the file is closed.
  ReadStatus ReadWindow(SearchPace& pace);

  FileLayer& Files() const { return files_; }
  FileHandle File() const { return file_; }
  const SearchRange& Range() const { return range_; }
  const ScanWindow& Window() const { return window_; }
  bool RangeDone() const { return rangeDone_; }
  int CloseStatus() const { return closeStatus_; }

 private:
  FileLayer& files_;
  FileHandle file_;
  SearchRange range_;
  std::int64_t base_ = 0;  // file position of the first byte of the last window passed or read
  bool firstWindow_ = true;
  bool rangeDone_ = false;
  bool closed_ = false;
  int closeStatus_ = 0;
  ScanWindow window_;
};

// A reader that walks its range through a WindowWalk: what the search asks of it besides the next
// window is the walk's. The walk is destroyed after whatever the reader adds, threads included.
class WalkingReader : public SearchReader {
 public:
  const ScanWindow& Window() const final { return walk_.Window(); }
  bool RangeDone() const final { return walk_.RangeDone(); }
  const SearchRange& Range() const final { return walk_.Range(); }
  int CloseStatus() const final { return walk_.CloseStatus(); }

 protected:
  WalkingReader(FileLayer& files, FileHandle file, const SearchRange& range)
      : walk_(files, file, range) {}

  WindowWalk walk_;
};

}  // namespace vorn
