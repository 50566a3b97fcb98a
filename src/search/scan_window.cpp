// Reading the searched range in overlapping windows, forwards or backwards.
#include "search/scan_window.h"

#include <cstdint>

#include "console/console.h"
#include "console/keys.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/fatal.h"

namespace vorn {

namespace {

constexpr std::uint32_t kPlaceCloseSearchFile = 0x00020101;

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
  // A key typed while the window was read is seen here, once per window; a byte-by-byte reader
  // would have had one chance per byte but the last of a full window, so at most that many keys
  // are taken.
  int chances = window.fill == kWindowSize ? kWindowSize - 1 : window.fill;
  for (int i = 0; i < chances && console.KeyWaiting(); ++i) PollAbortKey(console, settings);
}

void FinishRange(FileLayer& files, SearchState& state) {
  state.rangeDone = true;
  int status = files.Close(state.searchFile);
  if (status != 0) RuntimeErrorStop(status, kPlaceCloseSearchFile);
}

}  // namespace

void PollAbortKey(Console& console, const RunSettings& settings) {
  PollEsc(console, [&] { FatalError(console, settings, ShortText(), FatalCode::kUserAbort); });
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
  console.SearchProgress(state.readPos - settings.rangeStart,
                         settings.rangeEnd - settings.rangeStart);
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
  console.SearchProgress(settings.rangeEnd - state.windowBase,
                         settings.rangeEnd - settings.rangeStart);
  if (count < kWindowSize) FinishRange(files, state);
}

}  // namespace vorn
