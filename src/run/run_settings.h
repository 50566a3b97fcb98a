// The settings of one run: a plain record that the front end fills and validates, and that the
// engines then only read.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/files.h"
#include "util/short_text.h"

namespace vorn {

// The largest hit cap, and the cap of "/Q" without a number: every hit of the range.
inline constexpr std::int32_t kLargestHitCap = std::numeric_limits<std::int32_t>::max();

// The files a copy must never write into: the searched file as the search holds it open (the copy's
// source must be that same file), and the infile the search string was loaded from. Either is
// unknown until the front end has opened it.
struct ProtectedFiles {
  std::optional<FileIdentity> searched;
  std::optional<FileIdentity> infile;
};

struct RunSettings {
  std::int64_t copyLength = -1;  // /N; -1 = not given
  std::int64_t rangeStart = 0;   // 0-based first byte of the range
  std::int64_t rangeEnd = -1;    // after validation: 0-based offset just past the range
  std::int32_t maxHits = -1;     // /Q; -1 = not given
  ShortText copyPrefix;
  ShortText outfile;   // upper-cased
  ShortText nomefile;  // upper-cased
  ShortText searchString;
  bool confirm = false;
  bool endIsCount = false;
  bool jolly = false;
  bool ignoreCase = false;
  bool copyToEnd = true;
  bool reverse = false;
  bool append = false;
  bool listHits = false;          // /L: every hit's position listed for scripts, nothing copied
  bool onePerHit = false;         // /O: each hit copied into a file of its own (PerHitName)
  ShortText outfileTyped;         // the outfile as typed, for the spelling of the per-hit names
  ShortText footer;               // /F: each copy runs through it; empty = not given
  bool footerJolly = false;       // /J as given: the footer's '?' is the jolly byte
  ProtectedFiles protectedFiles;  // set by the front end as it opens them
};

}  // namespace vorn
