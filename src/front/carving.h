// What a run adds to its copies for carving: a file of its own for each hit (/O) and a copy that
// runs through a footer (/F).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "run/run_settings.h"
#include "search/footer.h"
#include "search/search.h"

namespace vorn {

class Console;

// The name of the file of the hit at position (1-based): the outfile's name with "_" and the
// position inserted before its extension, the part from the last "." of its last component
// ("CARVE\PNG.PNG" -> "CARVE\PNG_1001.PNG", "CARVE\HIT" -> "CARVE\HIT_1001"). Uncut: the caller
// decides whether it can be held.
std::string PerHitName(std::string_view outfile, std::int64_t position);

// The footer search of a run: nomefile opened once more, read-only, for it. A run without a
// footer opens nothing.
class RunFooter {
 public:
  // Ends the run with FatalCode::kSearchFileRefused when the file cannot be opened again or is
  // no longer the file the search reads.
  RunFooter(Console& console, FileLayer& files, const RunSettings& settings);
  ~RunFooter();
  RunFooter(const RunFooter&) = delete;
  RunFooter& operator=(const RunFooter&) = delete;

  bool Active() const { return file_.valid(); }
  // The length of the copy of the hit at position (1-based) through its footer, which must begin
  // after the hit's last byte and end within /N bytes of its first (without /N, within the
  // file). A failed read ends the run with FatalCode::kReadError.
  [[nodiscard]] FooterEnd CopyLength(std::int64_t position, SearchPace& pace, std::int64_t& length);

 private:
  Console& console_;
  FileLayer& files_;
  const RunSettings& settings_;
  FileHandle file_;
  FooterFinder finder_;
};

}  // namespace vorn
