/*
 * Builds searches over DATA.BIN and runs them through the recorder or the reference, both on the
 * same adjusted copy of the range.
 */
#include "search/search_harness.h"

#include <gtest/gtest.h>

#include "support/reference_search.h"

namespace vorn::test {

SearchOf WholeFile(TempDrive& drive, std::string string) {
  SearchOf search;
  // Taken before the move below, which leaves string's contents unspecified.
  search.range.len = static_cast<int>(string.size());
  search.string = std::move(string);
  search.range.end = static_cast<std::int64_t>(drive.ReadFile("DATA.BIN").size());
  return search;
}

RecordedSearch RunSearchOn(TempDrive& drive, const SearchOf& search, FileLayer* files) {
  RecordingSink sink;
  sink.cap = search.cap;
  return RunSearchOn(drive, search, std::move(sink), files);
}

// The sink's own cap holds here; search.cap is not consulted.
RecordedSearch RunSearchOn(TempDrive& drive, const SearchOf& search, RecordingSink sink,
                           FileLayer* files) {
  SearchRange range = search.range;
  // The string may have been replaced since WholeFile, so its present size overrides the stored
  // length.
  range.len = static_cast<int>(search.string.size());
  RecordedSearch run = RecordSearch(files != nullptr ? *files : drive.Files(), "DATA.BIN", range,
                                    ShortText(search.string), search.jolly, search.fold,
                                    std::move(sink), search.tuning);
  // Not fatal: a failed open is reported and the run is still returned.
  EXPECT_EQ(run.openStatus, 0);
  return run;
}

std::vector<std::int64_t> ReferenceHits(std::string_view data, const SearchOf& search) {
  SearchRange range = search.range;
  range.len = static_cast<int>(search.string.size());
  return ReferenceHits(data, {search.string, search.jolly, search.fold}, range, search.cap);
}

}  // namespace vorn::test
