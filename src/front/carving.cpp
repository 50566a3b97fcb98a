/*
 * Names the file of a single hit and measures a copy that must run through a footer. A run with a
 * footer opens the searched file a second time and keeps that handle for its whole life;
 * CopyLength then turns a hit's position into the stretch in which FindFooter looks.
 */
#include "front/carving.h"

#include <algorithm>

#include "run/fatal.h"
#include "util/format.h"

namespace vorn {

std::string PerHitName(std::string_view outfile, std::int64_t position) {
  std::size_t last = outfile.rfind('\\');
  if (last == std::string_view::npos) {
    last = outfile.size() >= 2 && outfile[1] == ':' ? 2 : 0;  // after a drive's colon
  } else {
    ++last;
  }
  std::size_t dot = outfile.rfind('.');
  // A dot before the last component belongs to a directory: in "A.B\HIT" dot is 1 and last is 4,
  // so the position goes at the end.
  if (dot == std::string_view::npos || dot < last) dot = outfile.size();
  std::string name(outfile.substr(0, dot));
  name += '_';
  name += FormatDecimal(position).view();
  name += outfile.substr(dot);
  return name;
}

RunFooter::RunFooter(Console& console, FileLayer& files, const RunSettings& settings)
    : console_(console), files_(files), settings_(settings) {
  if (settings.footer.empty()) return;
  finder_ = PrepareFooter(settings.footer, settings.footerJolly, settings.ignoreCase);
  FileIdentity opened;
  // The name may reach another file by now, so identities are compared; ValidateSettings must have
  // stored protectedFiles.searched before.
  const bool same = files.Open(settings.nomefile, OpenMode::kReadOnly, file_) == 0 &&
                    files.IdentifyOpen(file_, opened) == 0 &&
                    settings.protectedFiles.searched == opened;
  if (!same) FatalError(console, settings, ShortText(), FatalCode::kSearchFileRefused);
}

RunFooter::~RunFooter() {
  // Only read: nothing of it can be lost at the close.
  if (file_.valid()) static_cast<void>(files_.Close(file_));
}

FooterEnd RunFooter::CopyLength(std::int64_t position, SearchPace& pace, std::int64_t& length) {
  length = -1;
  std::int64_t size = 0;
  if (files_.Size(file_, size) != 0) {
    FatalError(console_, settings_, ShortText(), FatalCode::kReadError);
  }
  const std::int64_t first = position - 1;
  // Apart, so that no sum passes the largest position: /N reaching past the file ends at it.
  const std::int64_t limit = settings_.copyToEnd || settings_.copyLength > size - first
                                 ? size
                                 : first + settings_.copyLength;
  // With position 1001, a 4-byte string and /N500, first is 1000, from 1004 and limit 1500; an end
  // of 1200 gives length 200.
  const std::int64_t from = first + static_cast<std::int64_t>(settings_.searchString.size());
  std::int64_t end = -1;
  const FooterEnd found = FindFooter(files_, file_, finder_, from, limit, pace, end);
  if (found == FooterEnd::kReadFailed) {
    FatalError(console_, settings_, ShortText(), FatalCode::kReadError);
  }
  if (found == FooterEnd::kFound) length = end - first;
  return found;
}

}  // namespace vorn
