// Program entry: the process's parameters, console and file layer handed to one run.
#include <errno.h>
#include <sys/stat.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/console.h"
#include "front/vorn.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// A failure before the console exists: its line on standard error, its errno as the exit code.
int StopBeforeTheRun(int errorNumber, vorn::ErrorPlace place) {
  try {
    vorn::RuntimeErrorStop(errorNumber, place);
  } catch (const vorn::ProcessEnd& end) {
    vorn::WriteErrorMessage(end.errorMessage, false);
    return end.exitCode;
  }
  return 1;  // not reached: the stop always throws
}

}  // namespace

int main(int argc, char** argv) {
  if (int error = vorn::OpenClosedStandardDescriptors(); error != 0) {
    return StopBeforeTheRun(error, vorn::ErrorPlace::kStandardDescriptors);
  }
  // Relative names are found from the working directory, which the file layer holds open (".")
  // whatever the length of its path; without it no name can be trusted.
  struct stat workingDirectory {};
  if (stat(".", &workingDirectory) != 0) {
    return StopBeforeTheRun(errno, vorn::ErrorPlace::kWorkingDirectory);
  }

  int exitCode = 0;
  int endSignal = 0;
  try {
    // Split by the run itself, which keeps a literal argument whole.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The console's owner restores the terminal when it goes.
    std::unique_ptr<vorn::Console> console = vorn::MakeProcessConsole();
    vorn::HostFileLayer files("/", ".");
    // Without descriptors for the root and the working directory no name can be found: that is
    // no file missing, and is said as what it is.
    if (vorn::IsRunningShort(files.StartStatus())) {
      return StopBeforeTheRun(files.StartStatus(), vorn::ErrorPlace::kHoldDirectories);
    }
    exitCode = vorn::RunVorn(arguments, *console, files, &endSignal);
  } catch (const std::bad_alloc&) {
    return StopBeforeTheRun(ENOMEM, vorn::ErrorPlace::kEntryMemory);
  }
  if (endSignal != 0) vorn::RaiseEndSignal(endSignal);
  return exitCode;
}
