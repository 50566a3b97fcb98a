// Pieces the forward and the reverse copy share: the destination's opening, the header lines
// and the percentages. Internal to the copy engine.
#pragma once

#include <cstdint>

#include "copy/copy.h"
#include "platform/files.h"

namespace vorn::copy_steps {

// lastByte - firstByte + 1; a range too long to count is taken as running to the end.
std::int64_t RangeLength(std::int64_t firstByte, std::int64_t lastByte);
// Integer part of (done / total) * 100, quotient first.
int PercentOf(std::int64_t done, std::int64_t total);
// Moves the cursor to column on the current row and writes the percentage with its "%".
void WritePercentAt(Console& console, int column, int percent);

// Opens the destination: with appendCopy, the existing file positioned at its end (size is its
// former size; failing to size or position it is CopyFailure 10); otherwise, or when there is no
// such file (appendCopy is then cleared), a file created afresh (size 0). A destination that
// exists but cannot be opened for appending is never emptied: CopyFailure 10.
FileHandle OpenDestination(Console& console, FileLayer& files, CopyJob& job, std::int64_t& size);

// The source line, the destination line and the progress line (without its line end). Returns
// the column just after the progress line, where the percentages go.
int WriteCopyHeader(Console& console, const CopyJob& job, std::int64_t byteCount);
// "fatto." over the percentage, and the closing line.
void WriteCopyDone(Console& console, int progressColumn);

}  // namespace vorn::copy_steps
