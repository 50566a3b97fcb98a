// Runs the search in-process over DATA.BIN on a temporary drive into a recording sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "search/search.h"
#include "support/recording_sink.h"
#include "support/temp_drive.h"

namespace vorn::test {

struct SearchOf {
  std::string string;
  SearchRange range;
  bool jolly = false;
  bool fold = false;
  std::int64_t cap = 1;
  AheadTuning tuning;  // as the machine gives it: a file this small is walked on one thread
};

// A search of the whole of DATA.BIN (already written on the drive) for string, stopping at the
// first hit.
SearchOf WholeFile(TempDrive& drive, std::string string);

// The run; files defaults to the drive's own layer, sink to one that stops at the search's cap.
RecordedSearch RunSearchOn(TempDrive& drive, const SearchOf& search, FileLayer* files = nullptr);
RecordedSearch RunSearchOn(TempDrive& drive, const SearchOf& search, RecordingSink sink,
                           FileLayer* files = nullptr);

// The hits of the search as the byte-by-byte reference finds them in data, the file's bytes, in
// the search's order up to its cap.
std::vector<std::int64_t> ReferenceHits(std::string_view data, const SearchOf& search);

}  // namespace vorn::test
