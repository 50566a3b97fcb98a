// A sink that records what the search hands on (hits, key polls, progress) in the order it
// came, and a search of a file on a file layer run into it. What the search finds is read from
// here, never from a console.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

#include "platform/files.h"
#include "search/search.h"
#include "util/short_text.h"

namespace vorn {

// How a test's failure names the end of a search (GoogleTest finds it by the type).
void PrintTo(SearchEnd end, std::ostream* out);

}  // namespace vorn

namespace vorn::test {

struct SinkEvent {
  enum Kind { kHit, kPoll, kProgress } kind;
  std::int64_t value;      // the hit's position, the poll's chances or the progress's done
  std::int64_t total = 0;  // the progress's total
  std::string bytes;       // the hit's bytes
};

class RecordingSink final : public SearchSink {
 public:
  // Says stop at the cap-th hit, and at the stopAtPoll-th poll (from 1; 0 never).
  std::int64_t cap = std::numeric_limits<std::int64_t>::max();
  long stopAtPoll = 0;
  std::vector<SinkEvent> events;

  bool PollKeys(int chances) override;
  void Progress(std::int64_t done, std::int64_t total) override;
  bool Hit(const SearchHit& hit) override;

  std::vector<std::int64_t> Positions() const;  // of the hits, in the order handed on
  std::vector<SinkEvent> Of(SinkEvent::Kind kind) const;

 private:
  long polls_ = 0;
  std::int64_t hits_ = 0;
};

struct RecordedSearch {
  int openStatus = -1;
  SearchEnd end = SearchEnd::kStopped;
  int closeStatus = 0;  // the reader's, after the search
  RecordingSink sink;
};

// Searches name on files over range for text, with the options of the matcher, as a run does,
// scanning ahead as tuning says.
RecordedSearch RecordSearch(FileLayer& files, const ShortText& name, const SearchRange& range,
                            const ShortText& text, bool jolly = false, bool fold = false,
                            RecordingSink sink = {}, const AheadTuning& tuning = {});

}  // namespace vorn::test
