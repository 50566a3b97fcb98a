// Reading the searched range in overlapping windows, forwards or backwards.
#include "search/scan_window.h"

#include <cstdint>

#include "console/console.h"
#include "console/keys.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/fatal.h"
#include "search/matcher.h"

namespace vorn {

namespace {

// Where the next window of the search stands: its first byte (base), the position its bytes are
// read from and how many there are. Forwards it overlaps the last window by len - 1 bytes from
// above, backwards from below; the window that is not full is the range's last.
struct WindowPlace {
  std::int64_t base;
  std::int64_t from;
  std::int64_t count;
};

WindowPlace NextWindowPlace(const RunSettings& settings, const SearchState& state) {
  const std::int64_t overlap = static_cast<std::int64_t>(settings.searchString.size()) - 1;
  if (!settings.reverse) {
    const std::int64_t back = state.firstWindow ? 0 : overlap;
    const std::int64_t from = state.readPos - back;
    const std::int64_t left = settings.rangeEnd - from;
    const std::int64_t count = left < 0 ? 0 : (left < kWindowSize ? left : kWindowSize);
    return {state.windowBase + kWindowSize - back, from, count};
  }
  const std::int64_t end = state.firstWindow ? settings.rangeEnd : state.windowBase + overlap;
  const std::int64_t base =
      end - kWindowSize >= settings.rangeStart ? end - kWindowSize : settings.rangeStart;
  return {base, base, end - base};
}

// A key typed while the window was read is seen here, once per window; a byte-by-byte reader
// would have had one chance per byte but the last of a full window, so at most that many keys
// are taken.
void PollAfterWindow(Console& console, const RunSettings& settings, int fill) {
  int chances = fill == kWindowSize ? kWindowSize - 1 : fill;
  for (int i = 0; i < chances && console.KeyWaiting(); ++i) PollAbortKey(console, settings);
}

// The window [base, base + kWindowSize) in the block, which is filled afresh with the stretch of
// the range ahead of the window when it does not hold it. A failed fill is the read failure of
// that window; a short one (the file shrank) gives nullptr once the window lies past what it got,
// and the window's own read then meets the end.
const std::uint8_t* WindowInBlock(Console& console, FileLayer& files, const RunSettings& settings,
                                  const SearchState& state, WindowBlock& block, std::int64_t base) {
  if (block.failed) return nullptr;
  if (block.bytes != nullptr && base >= block.start &&
      base + kWindowSize <= block.start + block.length) {
    return block.bytes.get() + (base - block.start);
  }
  if (block.bytes == nullptr) {
    block.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(WindowBlock::kSize);
  }
  std::int64_t from = base;
  std::int64_t to = base + WindowBlock::kSize;
  if (settings.reverse) {
    to = base + kWindowSize;
    from = to - WindowBlock::kSize;
  }
  from = from < settings.rangeStart ? settings.rangeStart : from;
  to = to > settings.rangeEnd ? settings.rangeEnd : to;
  std::int64_t moved = 0;
  block.length = 0;
  if (files.Seek(state.searchFile, from) != 0 ||
      files.Read(state.searchFile, block.bytes.get(), to - from, moved) != 0) {
    FatalError(console, settings, ShortText(), FatalCode::kReadError);
  }
  block.start = from;
  block.length = moved;
  if (base + kWindowSize > from + moved) {
    block.failed = true;
    return nullptr;
  }
  return block.bytes.get() + (base - from);
}

// Fills window bytes 1..count from windowBase in one request to the file layer (which buffers),
// then polls the keyboard. A short read means the file shrank under us: a read error.
void FillWindow(Console& console, FileLayer& files, const RunSettings& settings, SearchState& state,
                ScanWindow& window, std::int64_t count) {
  if (files.Seek(state.searchFile, state.windowBase) != 0) {
    FatalError(console, settings, ShortText(), FatalCode::kReadError);
  }
  window.fill = 0;
  if (count > 0) {
    std::int64_t moved = 0;
    if (files.Read(state.searchFile, window.bytes.data(), count, moved) != 0 || moved != count) {
      FatalError(console, settings, ShortText(), FatalCode::kReadError);
    }
  }
  window.fill = static_cast<std::uint16_t>(count);
  PollAfterWindow(console, settings, window.fill);
}

// How far the search has come through the range, after each window.
void ReportProgress(Console& console, const RunSettings& settings, const SearchState& state) {
  const std::int64_t done =
      settings.reverse ? settings.rangeEnd - state.windowBase : state.readPos - settings.rangeStart;
  console.SearchProgress(done, settings.rangeEnd - settings.rangeStart);
}

void FinishRange(FileLayer& files, SearchState& state) {
  state.rangeDone = true;
  int status = files.Close(state.searchFile);
  if (status != 0) RuntimeErrorStop(status, ErrorPlace::kCloseSearchFile);
}

}  // namespace

void PollAbortKey(Console& console, const RunSettings& settings) {
  PollEsc(console, [&] { FatalError(console, settings, ShortText(), FatalCode::kUserAbort); });
}

void SkipWindowsWithoutMatches(Console& console, FileLayer& files, const RunSettings& settings,
                               SearchState& state, Matcher& matcher, MatchSet& scratch,
                               WindowBlock& block) {
  while (!state.rangeDone) {
    const WindowPlace next = NextWindowPlace(settings, state);
    if (next.count < kWindowSize) return;
    const std::uint8_t* bytes = WindowInBlock(console, files, settings, state, block, next.base);
    if (bytes == nullptr) return;
    if (FindMatches(matcher, bytes, kWindowSize, scratch) != 0) return;
    state.windowBase = next.base;
    state.firstWindow = false;
    if (!settings.reverse) state.readPos = next.from + kWindowSize;
    PollAfterWindow(console, settings, kWindowSize);
    ReportProgress(console, settings, state);
  }
}

void ReadForwardWindow(Console& console, FileLayer& files, const RunSettings& settings,
                       SearchState& state, ScanWindow& window) {
  const WindowPlace next = NextWindowPlace(settings, state);
  state.windowBase = next.base;
  state.readPos = next.from;
  state.firstWindow = false;
  FillWindow(console, files, settings, state, window, next.count);
  state.readPos += next.count;
  ReportProgress(console, settings, state);
  if (next.count < kWindowSize) FinishRange(files, state);
}

void ReadBackwardWindow(Console& console, FileLayer& files, const RunSettings& settings,
                        SearchState& state, ScanWindow& window) {
  const WindowPlace next = NextWindowPlace(settings, state);
  state.windowBase = next.base;
  state.firstWindow = false;
  FillWindow(console, files, settings, state, window, next.count);
  ReportProgress(console, settings, state);
  if (next.count < kWindowSize) FinishRange(files, state);
}

}  // namespace vorn
