// What a run does with the hits of its search: each reported on the console, confirmed when /P
// asks so and copied into the outfile by the copy engine, then the summary. The Esc polls and
// the progress of the search are shown here too.
#pragma once

#include <cstdint>
#include <memory>

#include "run/run_settings.h"
#include "search/search.h"

namespace vorn {

class Console;

// The search's range for the validated settings.
SearchRange SearchRangeOf(const RunSettings& settings);

// What every sink of a run does with the pace of its search: the Esc polls (Esc ends the run
// with FatalCode::kUserAbort, every other key is consumed) and the progress on the console.
class RunSink : public SearchSink {
 public:
  bool PollKeys(int chances) override;
  void Progress(std::int64_t done, std::int64_t total) override;

 protected:
  RunSink(Console& console, const RunSettings& settings) : console_(console), settings_(settings) {}
  ~RunSink() = default;

  Console& console_;
  const RunSettings& settings_;
};

// The sink of a run that copies its hits. Ends the run itself (FatalError, the copy engine's
// failures) where a hit or a key says so.
class HitHandling final : public RunSink {
 public:
  HitHandling(Console& console, FileLayer& files, const RunSettings& settings)
      : RunSink(console, settings), files_(files) {}

  // The hit report, the found text with /J, the confirmation with /P, the copy and the poll after
  // it; false once the hit cap is reached.
  bool Hit(const SearchHit& hit) override;
  // The summary (exit code 0), or FatalCode::kReadError after a failed read.
  [[noreturn]] void End(SearchEnd end);

 private:
  FileLayer& files_;
  std::int32_t hitCount_ = 0;
};

// The search of the run over reader, every hit handled, then its end. Never returns.
[[noreturn]] void SearchAndCopy(Console& console, FileLayer& files, const RunSettings& settings,
                                SearchReader& reader);

}  // namespace vorn
