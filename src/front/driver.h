// The driver's steps after the command text is read, kept apart so that each can be checked.
#pragma once

#include "run/run_settings.h"

namespace vorn {

class Console;
class FileLayer;

// Validates and completes the settings in their fixed order, opens nomefile as the search file
// and gives the search state its first values. Ends the run through FatalError on a failed check.
void ValidateSettings(Console& console, FileLayer& files, RunSettings& settings,
                      SearchState& state);

// The settings as the user reads them before the search starts.
void EchoSettings(Console& console, const RunSettings& settings);

// The front part of every copy request of the run.
ShortText BuildCopyPrefix(const RunSettings& settings);

}  // namespace vorn
