// What a run that lists its hits (/L) does with them: each hit's position on a line of the list
// for scripts to read, nothing shown and nothing copied.
#pragma once

#include <cstdint>

#include "front/hit_handling.h"
#include "run/run_settings.h"
#include "search/search.h"

namespace vorn {

class Console;
class RunFooter;

// The sink of a run that lists its hits: one line per hit, its 1-based position in plain
// decimal (the form /S takes), up to the hit cap; with a footer (/F) a blank and the length of
// the copy through it follow, when it is found. Esc ends the run as in every search.
class HitListing final : public RunSink {
 public:
  HitListing(Console& console, const RunSettings& settings, RunFooter* footer = nullptr)
      : RunSink(console, settings), footer_(footer) {}

  bool Hit(const SearchHit& hit) override;  // false once the hit cap is reached
  // Exit code 0, or the end the sink or the search met (Esc, fatal error 9, ...).
  [[noreturn]] void End(const SearchOutcome& outcome);

 private:
  RunFooter* footer_;
  std::int32_t hitCount_ = 0;
};

// The search of the run, every hit listed, then its end once the reader is closed. Never returns.
[[noreturn]] void SearchAndList(Console& console, FileLayer& files, const RunSettings& settings,
                                PreparedSearch search);

}  // namespace vorn
