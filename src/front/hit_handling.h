// What a run does with the hits of its search: each reported on the console, confirmed when /P
// asks so and copied into the outfile by the copy engine, then the summary. The Esc polls and
// the progress of the search are shown here too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "copy/copy.h"
#include "platform/process.h"
#include "run/fatal.h"
#include "run/run_settings.h"
#include "search/matcher.h"
#include "search/search.h"

namespace vorn {

class Console;
class RunFooter;

// The search's range for the validated settings.
SearchRange SearchRangeOf(const RunSettings& settings);

// The search of a run: the matcher prepared for its string and the reader opened for it.
struct PreparedSearch {
  Matcher matcher;
  std::unique_ptr<SearchReader> reader;
};

// How the search of a run ended, once its reader is closed: the search's end and, for
// SearchEnd::kCloseFailed, the failed close's status.
struct SearchOutcome {
  SearchEnd end = SearchEnd::kRangeDone;
  int closeStatus = 0;
};

// Runs search into sink, then closes its reader (its threads stopped, the file closed): the run
// ends only after that.
SearchOutcome SearchInto(PreparedSearch search, SearchSink& sink);

// What every sink of a run does with the pace of its search: the Esc polls (Esc says stop, and
// the run ends with FatalCode::kUserAbort; every other key is consumed) and the progress on the
// console. A sink never ends the run inside the search: what would end it (Esc, the front's own
// error, a console write that fails, the copy engine's end) is kept and answered with a stop,
// and the run ends with it once the search has returned and its reader is closed.
class RunSink : public SearchSink {
 public:
  bool PollKeys(int chances) override;
  void Progress(std::int64_t done, std::int64_t total) override;

 protected:
  RunSink(Console& console, const RunSettings& settings) : console_(console), settings_(settings) {}
  ~RunSink() = default;

  // One of the sink's answers: step's own, or false when the sink stopped already or step ended
  // the run, whose end is then kept.
  template <typename Step>
  bool Answer(Step step) {
    if (stopped_) return false;
    try {
      if (step()) return true;
    } catch (ProcessEnd& end) {
      kept_ = std::move(end);
    }
    stopped_ = true;
    return false;
  }
  // Within a step: the run is to end with code once the search has returned; false says stop.
  bool StopWith(FatalCode code) {
    fatal_ = code;
    return false;
  }
  // After the search, its reader closed: ends the run as the sink's stop said, or with the
  // search's failure (error 9, or the run-time error stop of the failed close); returns when
  // the search ended by the range or the hit cap.
  void EndUnlessDone(const SearchOutcome& outcome);

  Console& console_;
  const RunSettings& settings_;

 private:
  bool stopped_ = false;
  std::optional<FatalCode> fatal_;
  std::optional<ProcessEnd> kept_;
};

// The sink of a run that copies its hits.
class HitHandling final : public RunSink {
 public:
  // footer: the run's footer search, when it has one (/F).
  HitHandling(Console& console, FileLayer& files, const RunSettings& settings,
              RunFooter* footer = nullptr)
      : RunSink(console, settings), files_(files), footer_(footer), copies_(files) {
    copies_.destinationsFoundMissing = !settings.append;
  }

  // The hit report, the found text with /J, the end of the copy through its footer with /F (a hit
  // without one is not copied), the hit's own file with /O, the confirmation with /P, the copy
  // and the poll after it; false once the hit cap is reached, at Esc, when the copy cannot be
  // made (error 21) and when the copy engine ended the run.
  bool Hit(const SearchHit& hit) override;
  // The summary (exit code 0), or the end the sink or the search met.
  [[noreturn]] void End(const SearchOutcome& outcome);

 private:
  bool HandleHit(const SearchHit& hit);

  FileLayer& files_;
  RunFooter* footer_;
  // The searched file and the outfile, held open from one hit's copy to the next.
  CopySession copies_;
  std::int32_t hitCount_ = 0;
};

// The search of the run, every hit handled, then its end once the reader is closed. Never
// returns.
[[noreturn]] void SearchAndCopy(Console& console, FileLayer& files, const RunSettings& settings,
                                PreparedSearch search);

}  // namespace vorn
