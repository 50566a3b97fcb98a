// Standard output and standard error never write into a file the run only reads (the searched
// file, the infile), as no Unix tool writes into its own input: whatever the run does and however
// it ends, nothing reaches such a stream.
#pragma once

#include <vector>

#include "front/items.h"

namespace vorn {

class Console;
class FileLayer;
struct FileIdentity;
struct RunSettings;

// Before any row is written: when standard output or standard error is the file the texts name
// as the searched file or as the infile (device and inode), that stream is kept off for the rest
// of the process and the run ends with FatalCode::kSameFile on the other stream (on none when
// both are that file). A name whose file cannot be told for want of descriptors or memory ends
// the run in the run-time error stop, with every standard stream that may be a file kept off.
void GuardStandardStreams(Console& console, FileLayer& files, const RunSettings& settings,
                          const std::vector<CommandParameter>& texts);

// Before the help and the prompt of a typed command line: each standard stream that may be a
// file holds what is written to it until the typed line's names are compared with it.
void HoldStandardStreams();

// The same for a file the run has opened, by what it opened, whatever the name reached before.
void GuardStandardStreams(Console& console, const RunSettings& settings,
                          const FileIdentity& opened);

}  // namespace vorn
