// The partial copy engine: one CopyRequest line in, a byte range of the source appended to or
// written into the destination, with progress on the console. Every failure ends the run
// through CopyFailure (or the run-time error stop); a return means the copy completed.
#pragma once

#include <cstdint>

#include "util/short_text.h"

namespace vorn {

class Console;
class FileLayer;

struct CopyJob {
  ShortText sourceName;
  ShortText destName;
  std::int64_t firstByte = 0;   // 1-based, first byte to copy
  std::int64_t lastByte = 0;    // 1-based, last byte to copy, inclusive
  std::int64_t sourceSize = -1;  // at decoding; -1 when the source was not found
  bool reverseCopy = false;
  bool appendCopy = false;
};

// Decoding with its defaults applied (never fails, prints nothing).
CopyJob DecodeCopyRequest(FileLayer& files, ShortText request);
void RunCopyRequest(Console& console, FileLayer& files, ShortText request);
void ForwardCopy(Console& console, FileLayer& files, CopyJob& job);
void PrepareReverseFile(Console& console, FileLayer& files, CopyJob& job);
void ReverseCopy(Console& console, FileLayer& files, CopyJob& job);
[[noreturn]] void CopyFailure(Console& console, std::uint8_t code);
void PollCopyAbort(Console& console);

}  // namespace vorn
