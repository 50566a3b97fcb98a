// The partial copy engine: one CopyRequest line in, a byte range of the source appended to or
// written into the destination, with progress on the console. Every failure ends the run
// through the engine's reporter (or the run-time error stop); a return means the copy completed.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "run/run_settings.h"
#include "util/short_text.h"

namespace vorn {

class Console;

struct CopyJob {
  ShortText sourceName;
  ShortText destName;
  std::int64_t firstByte = 0;    // 1-based, first byte to copy
  std::int64_t lastByte = 0;     // 1-based, last byte to copy, inclusive
  std::int64_t sourceSize = -1;  // at decoding; -1 when the source was not found
  bool toEnd = false;  // no last byte was given (or 0): the range runs to the source's end
  bool reverseCopy = false;
  bool appendCopy = false;
  // /A was asked for: a destination created because none was there is still written at its end
  // as it stands once the lock is taken, never emptied of what another run put there meanwhile.
  bool appendAsked = false;
  ProtectedFiles protectedFiles;  // never written; the searched one is the only source allowed
};

// A file a run's copies keep open from one copy to the next, with the name that opened it and
// the file it reached then.
struct HeldFile {
  ShortText name;
  FileHandle handle;
  FileIdentity identity;
  bool identified = false;  // identity holds what the open file is
};

// What a run's copies share: the source and the destination held open across hits, so that a copy
// need not open both again by name. Before each copy both names are looked at again; a name that
// no longer finds its held file has that copy open it afresh, with every check a first copy
// makes. Whoever keeps the session keeps it for the whole run; its end closes what it holds.
struct CopySession {
  explicit CopySession(FileLayer& layer) : files(layer) {}
  ~CopySession();  // closes without reporting: the way out of a failure
  CopySession(const CopySession&) = delete;
  CopySession& operator=(const CopySession&) = delete;

  FileLayer& files;
  HeldFile source;
  HeldFile destination;
  bool reverse = false;  // the copies went backwards: their closing fails as the reverse copy's
  // The run found each destination of a copy without /A missing before it copies there (the
  // outfile, or a hit's own file): one that holds bytes when its copy comes was made meanwhile by
  // another writer, and is refused rather than emptied.
  bool destinationsFoundMissing = false;
};

// Closes what the session holds, at the end of a run's copies: a destination that cannot be
// closed is failure 15 (after reverse copies 9, and a source then 8), since the copies may not
// have reached the disk.
void FinishCopies(Console& console, CopySession& session);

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
// anything in it changes; a source that is not the searched file is failure 8. The copy writes
// the range's bytes alone, at the end the destination has once its lock is taken (or into the
// emptied file), and never shortens it: whatever ends the run, the former content stands in
// front of a front part of the range (backwards: of zeros filled from the back).
void RunCopyRequest(Console& console, CopySession& session, ShortText request,
                    const ProtectedFiles& protectedFiles = {});
// One copy with a session of its own, finished after it.
void RunCopyRequest(Console& console, FileLayer& files, ShortText request,
                    const ProtectedFiles& protectedFiles = {});

}  // namespace vorn
