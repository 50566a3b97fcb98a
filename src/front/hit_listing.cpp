#include "front/hit_listing.h"

#include <utility>

#include "console/console.h"
#include "platform/process.h"
#include "search/matcher.h"
#include "util/format.h"

namespace vorn {

bool HitListing::Hit(const SearchHit& hit) {
  return Answer([&] {
    ++hitCount_;
    console_.WriteListLine(FormatDecimal(hit.position).view());
    return hitCount_ < settings_.maxHits;
  });
}

void HitListing::End(const SearchOutcome& outcome) {
  EndUnlessDone(outcome);
  EndProcess(0);
}

void SearchAndList(Console& console, const RunSettings& settings, PreparedSearch search) {
  HitListing sink(console, settings);
  sink.End(SearchInto(std::move(search), sink));
}

}  // namespace vorn
