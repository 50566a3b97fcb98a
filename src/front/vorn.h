// The program: one whole run from its parameters to its exit code.
#pragma once

#include <string>
#include <vector>

#include "search/search.h"

namespace vorn {

class Console;
class FileLayer;

// Runs VORN with the given arguments (as the process received them: the run splits them into
// parameters) on the given console and files, and returns the exit code. Usable in-process by
// tests: every way the run ends (summary, fatal error, help, run-time error stop) comes back here
// as the exit code; the console is flushed and the run-time error stop's message written to
// standard error. A run that must end by a signal returns 128 + that signal and, given endSignal,
// stores the signal there. The search scans ahead as tuning says (the machine decides by default).
int RunVorn(const std::vector<std::string>& arguments, Console& console, FileLayer& files,
            int* endSignal = nullptr, const AheadTuning& tuning = {});

}  // namespace vorn
