/*
 * Runs a search whose hits become plain lines of positions: RunSearch drives Hit until the cap or
 * the end of the range, and End turns the outcome into the way the process ends.
 */
#include "front/hit_listing.h"

#include "console/console.h"
#include "platform/process.h"
#include "run/fatal.h"
#include "search/matcher.h"
#include "util/format.h"

namespace vorn {

bool HitListing::Hit(const SearchHit& hit) {
  ++hitCount_;
  console_.WriteListLine(FormatDecimal(hit.position).view());
  return hitCount_ < settings_.maxHits;
}

void HitListing::End(SearchEnd end) {
  if (end == SearchEnd::kReadFailed) {
    FatalError(console_, settings_, ShortText(), FatalCode::kReadError);
  }
  // An empty list ends with 0 too.
  EndProcess(0);
}

void SearchAndList(Console& console, const RunSettings& settings, SearchReader& reader) {
  Matcher matcher = PrepareMatcher(settings.searchString, settings.jolly, settings.ignoreCase);
  HitListing sink(console, settings);
  sink.End(RunSearch(matcher, reader, sink));
}

}  // namespace vorn
