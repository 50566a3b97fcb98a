// The window reads with the case fold left to the caller: the hit loop compares window bytes
// folded as it goes and folds only the bytes it shows, which spares a pass over every window.
#pragma once

#include "search/search.h"

namespace vorn {

void ReadForwardWindowAs(Console& console, FileLayer& files, const RunSettings& settings,
                         SearchState& state, ScanWindow& window, bool foldBytes);
void ReadBackwardWindowAs(Console& console, FileLayer& files, const RunSettings& settings,
                          SearchState& state, ScanWindow& window, bool foldBytes);

}  // namespace vorn
