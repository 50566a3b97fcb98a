// The driver's steps after the command text is read, kept apart so that each can be checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/hit_handling.h"
#include "run/run_settings.h"
#include "search/search.h"

namespace vorn {

class Console;
class FileLayer;

// Validates and completes the settings in their fixed order and, last, prepares the matcher and
// opens nomefile for the search of its range, scanning ahead as tuning says. Ends the run through
// FatalError on a failed check.
PreparedSearch ValidateSettings(Console& console, FileLayer& files, RunSettings& settings,
                                const AheadTuning& tuning = {});

// The settings as the user reads them before the search starts.
void EchoSettings(Console& console, const RunSettings& settings);

// The front part of every copy request of the run.
ShortText BuildCopyPrefix(const RunSettings& settings);

// The front part of a copy request into destination of copyLength bytes from each hit (-1: to the
// end of nomefile), uncut but for names that fill a request by themselves.
std::string CopyRequestFront(const RunSettings& settings, const ShortText& destination,
                             std::int64_t copyLength);

// The checks of the outfile's name made for the file of one hit (/O) before it is written: not
// the searched file nor the infile (FatalCode::kSameFile), absent unless the run appends
// (FatalCode::kOutfileExists). The messages name that file.
void CheckHitFile(Console& console, FileLayer& files, const RunSettings& settings,
                  const ShortText& name);

}  // namespace vorn
