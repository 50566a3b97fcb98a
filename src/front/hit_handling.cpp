// The hits of a run shown, confirmed and copied, in the order the search hands them on.
#include "front/hit_handling.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/keys.h"
#include "copy/copy.h"
#include "front/carving.h"
#include "front/driver.h"
#include "platform/by_name.h"
#include "platform/error_places.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/byte_values.h"
#include "run/fatal.h"
#include "search/matcher.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/text.h"

namespace vorn {

namespace {

using namespace std::string_view_literals;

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

enum class Confirmed { kCopy, kSkip, kEsc };

// The user's answer to the copy of this hit.
Confirmed ConfirmCopy(Console& console) {
  console.Write("Applicare la copia in questa posizione ? [S,N,esc] "sv);
  std::uint8_t key;
  do {
    key = console.ReadKey();
    key = UpperCaseByte(key);
    if (key == kExtendedKeyPrefix) key = console.ReadKey();
  } while (key != 'S' && key != 'N' && key != kEscKey);
  console.WriteChar(key);
  console.WriteLine();
  if (key == kEscKey) return Confirmed::kEsc;
  if (key == 'N') {
    console.WriteLine();
    return Confirmed::kSkip;
  }
  return Confirmed::kCopy;
}

// Copies the hit with the request prefix (copyPrefix, or the hit's own front with /O or /F).
// False when the copy would end past the file (error 21), before the copy engine is asked. The
// engine's own failures end the run through its reporter.
bool CopyHit(Console& console, CopySession& copies, const RunSettings& settings,
             const ShortText& prefix, std::int64_t hitPos) {
  FileLayer& files = copies.files;
  FileOperation operation(files);
  // Through a footer, /N is the most the copy may take, and the footer lies within the file.
  if (!settings.copyToEnd && settings.footer.empty()) {
    std::int64_t size = SearchedFileSize(files, settings.nomefile);
    // Kept apart so that no sum can pass the largest position: the copy ends past the file.
    if (settings.copyLength > size - (hitPos - 1)) return false;
  }
  ShortText request = prefix;
  request += std::string_view("/I");
  request += FormatDecimal(hitPos);
  RunCopyRequest(console, copies, request, settings.protectedFiles);
  return true;
}

// Consumes one waiting key; true when it was Esc.
bool EscTaken(Console& console) {
  bool esc = false;
  PollEsc(console, [&] { esc = true; });
  return esc;
}

void WriteRow(Console& console, std::string_view row) {
  console.Write(row);
  console.WriteLine();
}

// The request's front for a hit whose copy has a destination or a length of its own. A request
// that cannot hold it would copy into a file of another name: the run ends as for an outfile
// whose name cannot be written.
ShortText HitPrefix(Console& console, const RunSettings& settings, const std::string& destination,
                    std::int64_t length, std::int64_t hitPos) {
  const ShortText quoted("+" + destination);
  if (destination.size() > ShortText::kCapacity) {
    FatalError(console, settings, quoted, FatalCode::kBadOutfile);
  }
  const std::string front = CopyRequestFront(settings, ShortText(destination), length);
  if (front.size() + 2 + FormatDecimal(hitPos).size() > ShortText::kCapacity) {
    FatalError(console, settings, quoted, FatalCode::kBadOutfile);
  }
  return ShortText(front);
}

}  // namespace

// Expects completed settings: rangeEnd may still be -1 until ValidateSettings has run, and
// rangeStart counts from 0, as HandleItem stores /S less one.
SearchRange SearchRangeOf(const RunSettings& settings) {
  return {settings.rangeStart, settings.rangeEnd, static_cast<int>(settings.searchString.size()),
          settings.reverse};
}

bool RunSink::PollKeys(int chances) {
  return Answer([&] {
    for (int i = 0; i < chances && console_.KeyWaiting(); ++i) {
      if (EscTaken(console_)) return StopWith(FatalCode::kUserAbort);
    }
    return true;
  });
}

void RunSink::Progress(std::int64_t done, std::int64_t total) {
  (void)Answer([&] {  // a failed write stops the search at the next answer
    console_.SearchProgress(done, total);
    return true;
  });
}

SearchOutcome SearchInto(PreparedSearch search, SearchSink& sink) {
  SearchOutcome outcome;
  outcome.end = RunSearch(search.matcher, *search.reader, sink);
  outcome.closeStatus = search.reader->CloseStatus();
  search.reader.reset();
  return outcome;
}

void RunSink::EndUnlessDone(const SearchOutcome& outcome) {
  const SearchEnd end = outcome.end;
  if (kept_) throw std::move(*kept_);  // the end a step met, now that the search is over
  if (fatal_) FatalError(console_, settings_, ShortText(), *fatal_);
  if (end == SearchEnd::kReadFailed) {
    FatalError(console_, settings_, ShortText(), FatalCode::kReadError);
  }
  // Nothing tests this status: a failure is the run-time error stop.
  if (end == SearchEnd::kCloseFailed)
    RuntimeErrorStop(outcome.closeStatus, ErrorPlace::kCloseSearchFile);
}

bool HitHandling::Hit(const SearchHit& hit) {
  return Answer([&] { return HandleHit(hit); });
}

bool HitHandling::HandleHit(const SearchHit& hit) {
  ++hitCount_;
  WriteHitReport(console_, hitCount_, hit.position);
  if (settings_.jolly) {
    // The hit holds the file's bytes; the user sees them as the comparison did, folded.
    ShortText candidate(
        std::string_view(reinterpret_cast<const char*>(hit.bytes.data()), hit.bytes.size()));
    if (settings_.ignoreCase) candidate = UpperCaseText(candidate);
    WriteFoundText(console_, candidate);
  }
  const bool more = hitCount_ < settings_.maxHits;
  ShortText prefix = settings_.copyPrefix;
  ShortText hitFile;
  if (settings_.onePerHit || !settings_.footer.empty()) {
    std::int64_t length = settings_.copyToEnd ? -1 : settings_.copyLength;
    if (footer_ != nullptr && footer_->Active()) {
      switch (footer_->CopyLength(hit.position, *this, length)) {
        case FooterEnd::kFound:
          break;
        case FooterEnd::kMissing:
          WriteRow(console_, "Stringa di chiusura non trovata: copia non eseguita."sv);
          return more;
        case FooterEnd::kStopped:     // Esc, kept by the poll
        case FooterEnd::kReadFailed:  // the run's end, kept
          return false;
      }
    }
    const std::string destination = settings_.onePerHit
                                        ? PerHitName(settings_.outfile.view(), hit.position)
                                        : std::string(settings_.outfile.view());
    prefix = HitPrefix(console_, settings_, destination, length, hit.position);
    if (settings_.onePerHit) {
      hitFile = ShortText(destination);
      // Created as the outfile was typed, the position put in.
      if (!settings_.outfileTyped.empty()) {
        files_.NoteTypedName(PerHitName(settings_.outfileTyped.view(), hit.position));
      }
      console_.Write("scrivendo nel file di destinazione : "sv);
      console_.Write(ShortenPathForDisplay(hitFile, 40));
      console_.WriteLine();
    }
  }
  const Confirmed confirmed = settings_.confirm ? ConfirmCopy(console_) : Confirmed::kCopy;
  if (confirmed == Confirmed::kEsc) return StopWith(FatalCode::kUserAbort);
  if (confirmed == Confirmed::kCopy) {
    {
      // The checks of the hit's file and its copy ask about the same names: one operation.
      FileOperation operation(files_);
      if (settings_.onePerHit) CheckHitFile(console_, files_, settings_, hitFile);
      if (!CopyHit(console_, copies_, settings_, prefix, hit.position)) {
        return StopWith(FatalCode::kCopyPastEnd);
      }
    }
    if (console_.KeyWaiting() && EscTaken(console_)) return StopWith(FatalCode::kUserAbort);
  }
  return more;
}

void HitHandling::End(const SearchOutcome& outcome) {
  EndUnlessDone(outcome);
  // The outfile held open is closed before the run reports success: a failed close may have lost
  // what was copied, and says so.
  FinishCopies(console_, copies_);
  WriteSeparator(console_);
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
                   PreparedSearch search) {
  RunFooter footer(console, files, settings);
  HitHandling sink(console, files, settings, &footer);
  sink.End(SearchInto(std::move(search), sink));
}

}  // namespace vorn
