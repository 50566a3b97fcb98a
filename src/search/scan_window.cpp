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
  const std::int64_t overlap = static_cast<std::int64_t>(settings.searchString.size()) - 1;
  while (!state.rangeDone) {
    // Where the next read would place its window, and whether that window is full.
    std::int64_t base;
    std::int64_t readPos = state.readPos;
    if (!settings.reverse) {
      base = state.windowBase + kWindowSize - (state.firstWindow ? 0 : overlap);
      if (!state.firstWindow) readPos -= overlap;
      if (settings.rangeEnd - readPos < kWindowSize) return;
    } else {
      const std::int64_t end = state.firstWindow ? settings.rangeEnd : state.windowBase + overlap;
      base = end - kWindowSize;
      if (base < settings.rangeStart) return;
    }
    const std::uint8_t* bytes = WindowInBlock(console, files, settings, state, block, base);
    if (bytes == nullptr) return;
    if (FindMatches(matcher, bytes, kWindowSize, scratch) != 0) return;
    state.windowBase = base;
    state.firstWindow = false;
    if (!settings.reverse) state.readPos = readPos + kWindowSize;
    PollAfterWindow(console, settings, kWindowSize);
    ReportProgress(console, settings, state);
  }
}

void ReadForwardWindow(Console& console, FileLayer& files, const RunSettings& settings,
                       SearchState& state, ScanWindow& window) {
  const std::int64_t overlap = static_cast<std::int64_t>(settings.searchString.size()) - 1;
  state.windowBase += kWindowSize;
  if (state.firstWindow) {
    state.firstWindow = false;
  } else {
    state.windowBase -= overlap;
    state.readPos -= overlap;
  }
  std::int64_t left = settings.rangeEnd - state.readPos;
  std::int64_t count = left < 0 ? 0 : (left < kWindowSize ? left : kWindowSize);
  FillWindow(console, files, settings, state, window, count);
  state.readPos += count;
  ReportProgress(console, settings, state);
  if (count < kWindowSize) FinishRange(files, state);
}

void ReadBackwardWindow(Console& console, FileLayer& files, const RunSettings& settings,
                        SearchState& state, ScanWindow& window) {
  const std::int64_t overlap = static_cast<std::int64_t>(settings.searchString.size()) - 1;
  std::int64_t end;
  if (state.firstWindow) {
    state.firstWindow = false;
    end = settings.rangeEnd;
  } else {
    end = state.windowBase + overlap;
  }
  std::int64_t count;
  if (end - kWindowSize >= settings.rangeStart) {
    state.windowBase = end - kWindowSize;
    count = kWindowSize;
  } else {
    state.windowBase = settings.rangeStart;
    count = end - settings.rangeStart;
  }
  FillWindow(console, files, settings, state, window, count);
  ReportProgress(console, settings, state);
  if (count < kWindowSize) FinishRange(files, state);
}

}  // namespace vorn
