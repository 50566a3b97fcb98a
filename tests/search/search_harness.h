// Runs the search in-process over a file on a temporary drive, as the driver hands it over, and
// collects what the user would see: the transcript, the exit code, the hits reported and the
// bytes the copies wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/files.h"
#include "run/run_settings.h"
#include "support/scripted_console.h"
#include "support/temp_drive.h"

namespace vorn::test {

struct ReportedHit {
  std::int64_t number;
  std::int64_t position;
  friend bool operator==(const ReportedHit&, const ReportedHit&) = default;
};

struct SearchRun {
  std::string transcript;
  int exitCode = -1;
  std::vector<ReportedHit> hits;
  std::string copied;  // OUT.BIN after the run; empty when it was never made
};

// Settings for a search of DATA.BIN (already written on the drive) into OUT.BIN: the range is the
// whole file unless the caller set one, the hit cap 1 unless set. Fills in copyPrefix as the
// driver builds it.
RunSettings SearchSettings(TempDrive& drive, std::string searchString);

// The run; files defaults to the drive's own layer.
SearchRun RunSearchOn(TempDrive& drive, RunSettings settings, KeyScript keys = {},
                      FileLayer* files = nullptr);

// The hit rows of a transcript, in the order written.
std::vector<ReportedHit> HitsIn(const std::string& transcript);

}  // namespace vorn::test
