// The usage screen: three pages with a pause after each of the first two.
#pragma once

namespace vorn {

class Console;

// Writes the pages, waiting for one key after each but the last. With endRun set the run then ends
// with exit code 1; otherwise the cursor is left at the start of the row after the last one.
void ShowHelp(Console& console, bool endRun);

// "vorn" and the build's version in one row, then the run ends with exit code 0.
[[noreturn]] void ShowVersion(Console& console);

}  // namespace vorn
