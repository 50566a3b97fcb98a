/*
 * Lists each hit as one console line and then ends the process. Hit works inside Answer, so
 * whatever ends the run there is kept until SearchInto has closed the reader, and End then acts on
 * it.
 */
#include "front/hit_listing.h"

#include <cstdint>
#include <string>
#include <utility>

#include "console/console.h"
#include "front/carving.h"
#include "platform/process.h"
#include "search/matcher.h"
#include "util/format.h"

namespace vorn {

bool HitListing::Hit(const SearchHit& hit) {
  return Answer([&] {
    ++hitCount_;
    std::string line(FormatDecimal(hit.position).view());
    if (footer_ != nullptr && footer_->Active()) {
      std::int64_t length = -1;
      const FooterEnd found = footer_->CopyLength(hit.position, *this, length);
      // Leaves before the line is written, so a cut-short footer search lists nothing for this
      // hit.
      if (found == FooterEnd::kStopped || found == FooterEnd::kReadFailed) return false;
      if (found == FooterEnd::kFound) {
        line += ' ';
        line += FormatDecimal(length).view();
      }
    }
    console_.WriteListLine(line);
    // With maxHits 2, the second hit is still listed, then 2 < 2 stops the search.
    return hitCount_ < settings_.maxHits;
  });
}

void HitListing::End(const SearchOutcome& outcome) {
  EndUnlessDone(outcome);
  EndProcess(0);
}

void SearchAndList(Console& console, FileLayer& files, const RunSettings& settings,
                   PreparedSearch search) {
  RunFooter footer(console, files, settings);
  HitListing sink(console, settings, &footer);
  sink.End(SearchInto(std::move(search), sink));
}

}  // namespace vorn
