#include "front/driver.h"

#include <errno.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "copy/copy.h"
#include "front/hit_handling.h"
#include "front/items.h"
#include "front/stream_guard.h"
#include "platform/by_name.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/byte_values.h"
#include "run/fatal.h"
#include "search/matcher.h"
#include "search/search.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/text.h"

namespace vorn {

namespace {

using namespace std::string_view_literals;

// Statuses of a look-up that say the name reaches no file this process could open or create:
// nothing there can be emptied or written. Any other failure leaves the question open.
bool ReachesNoFile(int status) {
  switch (status) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:  // no such drive
    case EINVAL:  // a name holding '/' (an item that looks like an option)
    case EISDIR:  // a directory, device, FIFO or socket is no file
    case EPERM:
    case EACCES:
    case ELOOP:
    case ENAMETOOLONG:
      return true;
    default:
      return false;
  }
}

// Without append the copy creates the outfile, emptying a file of that name: a name whose
// look-up fails for any other reason is refused as if it existed.
bool OutfileMayExist(FileLayer& files, const ShortText& outfile) {
  if (FileSizeByName(files, outfile) >= 0) return true;
  FoundEntry entry;
  const int status = files.FindFirst(outfile, entry);
  StopIfRunningShort(status, ErrorPlace::kOutfileLookUp);
  return !ReachesNoFile(status);
}

// Another name of the searched file (a link, a path around it) would have the copies appended
// into the very file being searched; names that cannot be identified cannot be told apart.
bool MayBeSameFile(FileLayer& files, const ShortText& nomefile, const ShortText& outfile) {
  FileIdentity searched;
  FileIdentity output;
  // Running short says nothing about either name: the run stops rather than guess.
  const int searchedStatus = files.Identify(nomefile, searched);
  StopIfRunningShort(searchedStatus, ErrorPlace::kIdentifySearched);
  if (ReachesNoFile(searchedStatus)) return false;
  const int outputStatus = files.Identify(outfile, output);
  StopIfRunningShort(outputStatus, ErrorPlace::kIdentifySearched);
  if (ReachesNoFile(outputStatus)) return false;
  return searchedStatus != 0 || outputStatus != 0 || searched == output;
}

// The same question for the infile, already known by what it was loaded from.
bool MayBeTheFile(FileLayer& files, const ShortText& outfile, const FileIdentity& identity) {
  FileIdentity output;
  const int outputStatus = files.Identify(outfile, output);
  StopIfRunningShort(outputStatus, ErrorPlace::kIdentifyInfile);
  return !ReachesNoFile(outputStatus) && (outputStatus != 0 || output == identity);
}

// A destination that is, or may be, the searched file or the infile, which are only read.
bool SameDestination(FileLayer& files, const RunSettings& settings, const ShortText& name) {
  if (name == settings.nomefile) return true;
  if (name.empty()) return false;
  const std::optional<FileIdentity>& infile = settings.protectedFiles.infile;
  return MayBeSameFile(files, settings.nomefile, name) ||
         (infile && MayBeTheFile(files, name, *infile));
}

}  // namespace

PreparedSearch ValidateSettings(Console& console, FileLayer& files, RunSettings& settings,
                                const AheadTuning& tuning) {
  const ShortText noItem;
  auto fail = [&](FatalCode code) { FatalError(console, settings, noItem, code); };

  // The footer is matched with /J as given, whatever the search string holds.
  settings.footerJolly = settings.jolly;
  if (settings.jolly && settings.searchString.view().find('?') == std::string_view::npos) {
    settings.jolly = false;
  }
  if (settings.searchString.empty()) fail(FatalCode::kNoSearchString);
  if (settings.nomefile.empty()) fail(FatalCode::kNoSearchFile);
  // A run that lists its hits copies nothing: its outfile is neither needed nor looked at. With
  // /O the outfile's own name is never made: each hit's file is checked at its hit.
  const bool copies = !settings.listHits;
  const bool guarded = copies && !settings.onePerHit;
  if (guarded && SameDestination(files, settings, settings.outfile)) fail(FatalCode::kSameFile);
  // A count that carries the end past the largest position ends past every file: the size check
  // refuses it, unless a check in between ends the run first.
  bool endsPastEveryFile = false;
  if (settings.endIsCount) {
    std::int64_t end = 0;
    endsPastEveryFile = __builtin_add_overflow(settings.rangeStart, settings.rangeEnd, &end);
    settings.rangeEnd = endsPastEveryFile ? kLargestPosition : end;
  }
  if (settings.rangeEnd == -1) settings.rangeEnd = SearchedFileSize(files, settings.nomefile);
  if (settings.rangeEnd < 0) fail(FatalCode::kSearchFileNotFound);
  if (settings.rangeEnd <= settings.rangeStart) fail(FatalCode::kStartAfterEnd);
  if (copies && settings.outfile.empty()) fail(FatalCode::kNoOutfile);
  if (settings.maxHits == -1) settings.maxHits = 1;
  // Files of their own never need to append to hold several hits.
  if (settings.maxHits > 1 && !settings.onePerHit) settings.append = true;
  if (guarded && !settings.append && OutfileMayExist(files, settings.outfile)) {
    fail(FatalCode::kOutfileExists);
  }
  if (endsPastEveryFile || SearchedFileSize(files, settings.nomefile) < settings.rangeEnd) {
    fail(FatalCode::kRangePastFile);
  }
  // Every copy request is the prefix, "/I" and a position up to rangeEnd: a request cut at its
  // capacity would copy from the wrong place or into a file of another name.
  if (copies && BuildCopyPrefix(settings).size() + 2 + FormatDecimal(settings.rangeEnd).size() >
                    ShortText::kCapacity) {
    FatalError(console, settings, ShortText("+") + settings.outfile, FatalCode::kBadOutfile);
  }
  // The search only reads: a read-only file, another user's file or read-only media is searched
  // all the same.
  PreparedSearch search{PrepareMatcher(settings.searchString, settings.jolly, settings.ignoreCase),
                        nullptr};
  // The file searched is the one the copies read and never write, whatever its name reaches later.
  FileIdentity searched;
  if (OpenSearchReader(files, settings.nomefile, SearchRangeOf(settings), search.matcher, tuning,
                       search.reader, &searched) != 0) {
    fail(FatalCode::kSearchFileRefused);
  }
  settings.protectedFiles.searched = searched;
  GuardStandardStreams(console, settings, searched);
  return search;
}

void CheckHitFile(Console& console, FileLayer& files, const RunSettings& settings,
                  const ShortText& name) {
  // The messages name the hit's file as they name the outfile.
  RunSettings shown = settings;
  shown.outfile = name;
  if (SameDestination(files, settings, name)) {
    FatalError(console, shown, ShortText(), FatalCode::kSameFile);
  }
  if (!settings.append && OutfileMayExist(files, name)) {
    FatalError(console, shown, ShortText(), FatalCode::kOutfileExists);
  }
}

void EchoSettings(Console& console, const RunSettings& settings) {
  console.WriteLine();
  // The string as the search compares it: with /I its letters stand folded.
  const ShortText searched =
      settings.ignoreCase ? UpperCaseText(settings.searchString) : settings.searchString;
  console.Write("Cerco la stringa -->"sv);
  console.Write(searched);
  console.WriteLine();
  console.Write("Valori ASCII esadecimali : "sv);
  WriteByteValues(console, searched, true);
  console.Write("Valori ASCII decimali : "sv);
  WriteByteValues(console, searched, false);
  console.Write("nel file "sv);
  console.Write(ShortenPathForDisplay(settings.nomefile, 70));
  console.WriteLine();
  console.Write("al massimo "sv);
  console.Write(FormatThousands(settings.maxHits));
  console.Write(" volte"sv);
  console.WriteLine();
  console.Write("a patrire dal byte "sv);
  console.Write(FormatThousands(settings.rangeStart + 1));
  console.Write(" fino al byte "sv);
  console.Write(FormatThousands(settings.rangeEnd));
  console.WriteLine();
  console.Write("scrivendo nel file di destinazione : "sv);
  console.Write(ShortenPathForDisplay(settings.outfile, 40));
  console.WriteLine();
  if (settings.jolly) console.Write("    [jolly attivato]"sv);
  if (settings.reverse) console.Write("    [ricerca inversa]"sv);
  if (settings.ignoreCase) console.Write("    [ignora maiuscole/minuscole]"sv);
  console.WriteLine();
  if (!settings.copyToEnd) {
    console.Write(FormatThousands(settings.copyLength));
    console.Write(" bytes a partire dalla posizione in cui viene trovata la stringa."sv);
    console.WriteLine();
  }
  // With a footer /N is only the most a copy takes: the row says where each one ends.
  if (!settings.footer.empty()) {
    console.Write("fino alla stringa di chiusura -->"sv);
    console.Write(settings.footer);
    console.WriteLine();
  }
  console.WriteLine();
}

std::string CopyRequestFront(const RunSettings& settings, const ShortText& destination,
                             std::int64_t copyLength) {
  // Names that fill a request by themselves are cut there: no request then holds the rest.
  std::string front(RequestNames(settings.nomefile, destination).view());
  if (settings.reverse) front += "/R"sv;
  if (settings.append) front += "/A"sv;
  if (copyLength >= 0) {
    front += "/C"sv;
    front += FormatDecimal(copyLength).view();
  }
  return front;
}

ShortText BuildCopyPrefix(const RunSettings& settings) {
  // Cut as each step of the prefix is: at what a text holds.
  return ShortText(
      CopyRequestFront(settings, settings.outfile, settings.copyToEnd ? -1 : settings.copyLength));
}

}  // namespace vorn
