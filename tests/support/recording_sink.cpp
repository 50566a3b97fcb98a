/*
 * Keeps every callback of a search as one ordered list of events and runs a whole search into it.
 * RecordSearch prepares the matcher, opens a reader for it and lets RunSearch drive the sink,
 * whose answers to polls and hits say whether to go on. Positions and Of filter the list
 * afterwards without reordering it.
 */
#include "support/recording_sink.h"

#include <memory>
#include <ostream>

#include "search/matcher.h"

namespace vorn {

void PrintTo(SearchEnd end, std::ostream* out) {
  switch (end) {
    case SearchEnd::kRangeDone:
      *out << "kRangeDone";
      return;
    case SearchEnd::kStopped:
      *out << "kStopped";
      return;
    case SearchEnd::kReadFailed:
      *out << "kReadFailed";
      return;
    case SearchEnd::kCloseFailed:
      *out << "kCloseFailed";
      return;
  }
  *out << "SearchEnd " << static_cast<int>(end);
}

}  // namespace vorn

namespace vorn::test {

bool RecordingSink::PollKeys(int chances) {
  events.push_back({SinkEvent::kPoll, chances, 0, {}});
  // Compared for equality after counting, so polls beyond the stopping one answer true again.
  return ++polls_ != stopAtPoll;
}

void RecordingSink::Progress(std::int64_t done, std::int64_t total) {
  events.push_back({SinkEvent::kProgress, done, total, {}});
}

bool RecordingSink::Hit(const SearchHit& hit) {
  events.push_back(
      {SinkEvent::kHit, hit.position, 0,
       std::string(reinterpret_cast<const char*>(hit.bytes.data()), hit.bytes.size())});
  // The hit is recorded before the answer: with cap 2 the second gives 2 < 2, false, and both stay
  // in events. Even cap 0 records the first hit.
  return ++hits_ < cap;
}

std::vector<std::int64_t> RecordingSink::Positions() const {
  std::vector<std::int64_t> positions;
  for (const SinkEvent& e : events) {
    if (e.kind == SinkEvent::kHit) positions.push_back(e.value);
  }
  return positions;
}

std::vector<SinkEvent> RecordingSink::Of(SinkEvent::Kind kind) const {
  std::vector<SinkEvent> found;
  for (const SinkEvent& e : events) {
    if (e.kind == kind) found.push_back(e);
  }
  return found;
}

RecordedSearch RecordSearch(FileLayer& files, const ShortText& name, const SearchRange& range,
                            const ShortText& text, bool jolly, bool fold, RecordingSink sink,
                            const AheadTuning& tuning) {
  RecordedSearch search;
  search.sink = std::move(sink);
  Matcher matcher = PrepareMatcher(text, jolly, fold);
  std::unique_ptr<SearchReader> reader;
  search.openStatus = OpenSearchReader(files, name, range, matcher, tuning, reader);
  // No reader to run here; end and closeStatus keep their defaults, so they mean something only
  // when openStatus is 0.
  if (search.openStatus != 0) return search;
  search.end = RunSearch(matcher, *reader, search.sink);
  search.closeStatus = reader->CloseStatus();
  return search;
}

}  // namespace vorn::test
