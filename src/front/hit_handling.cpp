// The hits of a run shown, confirmed and copied, in the order the search hands them on.
#include "front/hit_handling.h"

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "copy/copy.h"
#include "platform/by_name.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/byte_values.h"
#include "run/fatal.h"
#include "search/matcher.h"
#include "util/format.h"
#include "util/text.h"

namespace vorn {

namespace {

using namespace std::string_view_literals;

// Consumes one waiting key (both halves of an extended key); Esc ends the run with
// FatalCode::kUserAbort.
void PollAbortKey(Console& console, const RunSettings& settings) {
  PollEsc(console, [&] { FatalError(console, settings, ShortText(), FatalCode::kUserAbort); });
}

void WriteSeparator(Console& console) {
  // Back to column 1 of the current row, so the line starts at the left edge wherever the cursor
  // was.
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
  // Repeats until S, N or Esc arrives. The fold lets "s" answer as "S", and the echo below shows
  // the folded key.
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
    // The size is read again for each hit. With 100 bytes and a hit at 91, 100 - 90 leaves 10: a
    // copyLength of 10 passes, 11 ends the run before this hit is copied.
    std::int64_t size = FileSizeByName(files, settings.nomefile);
    // Kept apart so that no sum can pass the largest position: the copy ends past the file.
    if (settings.copyLength > size - (hitPos - 1)) {
      FatalError(console, settings, ShortText(), FatalCode::kCopyPastEnd);
    }
  }
  // A copy, so that the prefix in settings serves the next hit unchanged. Position 91 adds "/I91",
  // without thousands separators.
  ShortText request = settings.copyPrefix;
  request += std::string_view("/I");
  request += FormatDecimal(hitPos);
  RunCopyRequest(console, files, request, settings.protectedFiles);
}

}  // namespace

// Expects completed settings: rangeEnd may still be -1 until ValidateSettings has run, and
// rangeStart counts from 0, as HandleItem stores /S less one.
SearchRange SearchRangeOf(const RunSettings& settings) {
  return {settings.rangeStart, settings.rangeEnd, static_cast<int>(settings.searchString.size()),
          settings.reverse};
}

// Takes at most chances keys and stops early when none waits, so the search is not held up. The
// result is true either way: Esc leaves through FatalError, not through the return value.
bool RunSink::PollKeys(int chances) {
  for (int i = 0; i < chances && console_.KeyWaiting(); ++i) PollAbortKey(console_, settings_);
  return true;
}

void RunSink::Progress(std::int64_t done, std::int64_t total) {
  console_.SearchProgress(done, total);
}

bool HitHandling::Hit(const SearchHit& hit) {
  // Counted first, so that reports number the hits from 1 and the cap test includes this one. A
  // hit refused in ConfirmCopy counts towards the cap as well.
  ++hitCount_;
  WriteHitReport(console_, hitCount_, hit.position);
  if (settings_.jolly) {
    // The hit holds the file's bytes; the user sees them as the comparison did, folded.
    ShortText candidate(
        std::string_view(reinterpret_cast<const char*>(hit.bytes.data()), hit.bytes.size()));
    if (settings_.ignoreCase) candidate = UpperCaseText(candidate);
    WriteFoundText(console_, candidate);
  }
  // Without /P the test stops at its left side and no key is read. A refused hit also skips the
  // poll, as ConfirmCopy has just dealt with Esc.
  if (!settings_.confirm || ConfirmCopy(console_, settings_)) {
    CopyHit(console_, files_, settings_, hit.position);
    if (console_.KeyWaiting()) PollAbortKey(console_, settings_);
  }
  // With maxHits at 2 the first hit gives 1 < 2, true, and the second 2 < 2, false.
  return hitCount_ < settings_.maxHits;
}

void HitHandling::End(SearchEnd end) {
  if (end == SearchEnd::kReadFailed) {
    FatalError(console_, settings_, ShortText(), FatalCode::kReadError);
  }
  WriteSeparator(console_);
  // A bare /Q sets maxHits to kLargestHitCap, so finding fewer is expected and not reported; /Q5
  // with 3 hits does bring the message. With no hits the first branch wins, whatever the cap.
  if (hitCount_ == 0) {
    console_.Write("Nessun elemento trovato"sv);
    console_.WriteLine();
  } else if (hitCount_ < settings_.maxHits && settings_.maxHits < kLargestHitCap) {
    console_.Write("Trovati meno elementi di quanti indicati"sv);
    console_.WriteLine();
  }
  console_.Write("Operazione di ricerca completata"sv);
  console_.WriteLine();
  EndProcess(0);
}

void SearchAndCopy(Console& console, FileLayer& files, const RunSettings& settings,
                   SearchReader& reader) {
  Matcher matcher = PrepareMatcher(settings.searchString, settings.jolly, settings.ignoreCase);
  HitHandling sink(console, files, settings);
  // RunSearch runs to its end first, calling sink for hits, keys and progress; its result then
  // goes to End.
  sink.End(RunSearch(matcher, reader, sink));
}

}  // namespace vorn
