// The partial copy engine: one CopyRequest line in, a byte range of the source appended to or
// written into the destination, with progress on the console. Every failure ends the run
// through the engine's reporter (or the run-time error stop); a return means the copy completed.
#pragma once

#include <cstdint>

#include "run/run_settings.h"
#include "util/short_text.h"

namespace vorn {

class Console;
class FileLayer;

struct CopyJob {
  ShortText sourceName;
  ShortText destName;
  std::int64_t firstByte = 0;    // 1-based, first byte to copy
  std::int64_t lastByte = 0;     // 1-based, last byte to copy, inclusive
  std::int64_t sourceSize = -1;  // at decoding; -1 when the source was not found
  bool toEnd = false;  // no last byte was given (or 0): the range runs to the source's end
  bool reverseCopy = false;
  bool appendCopy = false;
  ProtectedFiles protectedFiles;  // never written; the searched one is the only source allowed
};

// The number after /I, /F or /C: decimal digits only (no sign), or "$" and one to eight
// hexadecimal digits taken as a 32-bit pattern; anything else, or a decimal value beyond the
// signed 64-bit range, is 0.
std::int64_t ReadRequestNumber(const ShortText& digits);
// The names at the front of a request: "SOURCE DEST", or "//SOURCE//DEST" when either holds a
// blank or begins with a tab, each then running whole up to the next '/'.
ShortText RequestNames(const ShortText& source, const ShortText& dest);
// Decoding with its defaults applied (never fails, prints nothing). Items are cut at blanks and
// '/' only, so a name holding '-' or '+' arrives whole; a name behind "//" is taken whole.
CopyJob DecodeCopyRequest(FileLayer& files, ShortText request);
// Decodes the request and copies forwards or, with /R, backwards; returns after a completed copy.
// A destination that is one of the protected files ends the run with fatal error 16 before
// anything in it changes; a source that is not the searched file is failure 8.
void RunCopyRequest(Console& console, FileLayer& files, ShortText request,
                    const ProtectedFiles& protectedFiles = {});

}  // namespace vorn
