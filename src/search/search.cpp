// The hit loop: every match of a window reported, shown, confirmed and copied, in the order of
// the search direction, then the summary.
#include "search/search.h"

#include <bit>
#include <cstdint>

#include "console/console.h"
#include "console/keys.h"
#include "copy/copy.h"
#include "platform/by_name.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/byte_values.h"
#include "run/fatal.h"
#include "search/matcher.h"
#include "search/scan_window.h"
#include "util/format.h"
#include "util/text.h"

namespace vorn {

namespace {

using namespace std::string_view_literals;

void WriteSeparator(Console& console) {
  console.MoveTo(1, console.Row());
  console.Write(
      "-------------------------------------------------------------------------------"sv);
  console.WriteLine();
}

void WriteHitReport(Console& console, std::int32_t hitCount, std::int64_t hitPos) {
  WriteSeparator(console);
  console.Write("Stringa trovata n\xB0: *** "sv);
  console.Write(FormatThousands(hitCount));
  console.Write("    Posizione del byte *** "sv);
  console.Write(FormatThousands(hitPos));
  console.WriteLine();
}

void WriteFoundText(Console& console, const ShortText& candidate) {
  console.Write("La stringa trovata \xE8: "sv);
  console.WriteChar('"');
  console.Write(candidate);
  console.WriteChar('"');
  console.WriteLine();
  console.Write("Valori ASCII decimali : "sv);
  WriteByteValues(console, candidate, false);
  console.Write("Valori ASCII esadecimali : "sv);
  WriteByteValues(console, candidate, true);
}

// True when the user accepts the copy; Esc ends the run.
bool ConfirmCopy(Console& console, const RunSettings& settings) {
  console.Write("Applicare la copia in questa posizione ? [S,N,esc] "sv);
  std::uint8_t key;
  do {
    key = console.ReadKey();
    key = UpperCaseByte(key);
    if (key == kExtendedKeyPrefix) key = console.ReadKey();
  } while (key != 'S' && key != 'N' && key != kEscKey);
  console.WriteChar(key);
  console.WriteLine();
  if (key == kEscKey) FatalError(console, settings, ShortText(), FatalCode::kUserAbort);
  if (key == 'N') {
    console.WriteLine();
    return false;
  }
  return true;
}

void CopyHit(Console& console, FileLayer& files, const RunSettings& settings, std::int64_t hitPos) {
  FileOperation operation(files);
  if (!settings.copyToEnd) {
    std::int64_t size = FileSizeByName(files, settings.nomefile);
    // Kept apart so that no sum can pass the largest position: the copy ends past the file.
    if (settings.copyLength > size - (hitPos - 1)) {
      FatalError(console, settings, ShortText(), FatalCode::kCopyPastEnd);
    }
  }
  ShortText request = settings.copyPrefix;
  request += std::string_view("/I");
  request += FormatDecimal(hitPos);
  RunCopyRequest(console, files, request);
}

[[noreturn]] void WriteSummary(Console& console, const RunSettings& settings,
                               std::int32_t hitCount) {
  WriteSeparator(console);
  if (hitCount == 0) {
    console.Write("Nessun elemento trovato"sv);
    console.WriteLine();
  } else if (hitCount < settings.maxHits && settings.maxHits < kLargestHitCap) {
    console.Write("Trovati meno elementi di quanti indicati"sv);
    console.WriteLine();
  }
  console.Write("Operazione di ricerca completata"sv);
  console.WriteLine();
  EndProcess(0);
}

// Handles the match at window offset o. Returns true when the hit cap is reached.
bool HandleHit(Console& console, FileLayer& files, const RunSettings& settings, SearchState& state,
               const ScanWindow& window, int offset) {
  const std::size_t len = settings.searchString.size();
  ++state.hitCount;
  const std::int64_t hitPos = state.windowBase + offset + 1;
  WriteHitReport(console, state.hitCount, hitPos);
  if (settings.jolly) {
    // The window holds the file's bytes; the user sees them as the comparison did, folded.
    ShortText candidate = ForwardCandidate(window, len, offset + 1);
    if (settings.ignoreCase) candidate = UpperCaseText(candidate);
    WriteFoundText(console, candidate);
  }
  if (!settings.confirm || ConfirmCopy(console, settings)) {
    CopyHit(console, files, settings, hitPos);
    if (console.KeyWaiting()) PollAbortKey(console, settings);
  }
  return state.hitCount == settings.maxHits;
}

void ReadNextWindow(Console& console, FileLayer& files, const RunSettings& settings,
                    SearchState& state, ScanWindow& window) {
  if (settings.reverse) {
    ReadBackwardWindow(console, files, settings, state, window);
  } else {
    ReadForwardWindow(console, files, settings, state, window);
  }
}

// Handles the marked matches of the window in the order of the search direction: forwards from
// the lowest offset, backwards from the highest, until the hit cap is reached.
void HandleWindowHits(Console& console, FileLayer& files, const RunSettings& settings,
                      SearchState& state, const ScanWindow& window, const MatchSet& hits) {
  const int words = static_cast<int>(hits.bits.size());
  auto word = [&](int w) { return hits.bits[static_cast<std::size_t>(w)]; };  // w is never negative
  if (!settings.reverse) {
    for (int w = 0; w < words; ++w) {
      for (std::uint64_t bits = word(w); bits != 0; bits &= bits - 1) {
        const int offset = w * 64 + std::countr_zero(bits);
        if (HandleHit(console, files, settings, state, window, offset)) return;
      }
    }
    return;
  }
  for (int w = words - 1; w >= 0; --w) {
    for (std::uint64_t bits = word(w); bits != 0;) {
      const int top = 63 - std::countl_zero(bits);
      bits &= ~(std::uint64_t{1} << top);
      if (HandleHit(console, files, settings, state, window, w * 64 + top)) return;
    }
  }
}

}  // namespace

ShortText ForwardCandidate(const ScanWindow& window, std::size_t len, int i) {
  const char* start = reinterpret_cast<const char*>(window.bytes.data()) + (i - 1);
  return ShortText(std::string_view(start, len));
}

void RunSearch(Console& console, FileLayer& files, const RunSettings& settings,
               SearchState& state) {
  ScanWindow window;
  MatchSet hits;
  Matcher matcher = PrepareMatcher(settings.searchString, settings.jolly, settings.ignoreCase);
  WindowBlock block;
  // Only the matches of a window are visited; a candidate that does not match changes nothing,
  // so the cap test after it can never fire and the order of the hits is all that counts.
  while (state.hitCount < settings.maxHits && !state.rangeDone) {
    SkipWindowsWithoutMatches(console, files, settings, state, matcher, hits, block);
    ReadNextWindow(console, files, settings, state, window);
    if (FindMatches(matcher, window.bytes.data(), window.fill, hits) == 0) continue;
    HandleWindowHits(console, files, settings, state, window, hits);
  }
  WriteSummary(console, settings, state.hitCount);
}

}  // namespace vorn
