#include "front/vorn.h"

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "front/driver.h"
#include "front/help.h"
#include "front/hit_handling.h"
#include "front/hit_listing.h"
#include "front/host_paths.h"
#include "front/items.h"
#include "front/stream_guard.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorn {

namespace {

using namespace std::string_view_literals;

void ReadTypedLine(CommandState& command) {
  Console& console = command.console;
  HoldStandardStreams();
  ShowHelp(console, false);
  console.WriteLine();
  console.Write("--- Inserire qu\xEC la riga di comando: "sv);
  console.WriteLine();
  const ShortText line = console.ReadLine();
  console.WriteLine();
  const std::string text = TakeHostPaths(command.files, line.view());
  GuardStandardStreams(console, command.files, command.settings, {{text}});
  if (ListsHits({{text}})) console.StartListing();
  TakeCommandText(command, text);
}

// The one parameter a Linux user types first to learn about a program.
bool IsAlone(const std::vector<CommandParameter>& parameters, std::string_view text) {
  return parameters.size() == 1 && !parameters.front().whole && parameters.front().text == text;
}

[[noreturn]] void PerformRun(const std::vector<std::string>& arguments, Console& console,
                             FileLayer& files, const AheadTuning& tuning) {
  std::optional<AllocationPlace> phase(std::in_place, ErrorPlace::kCommandMemory);
  RunSettings settings;
  CommandState command{console, files, settings, {}, {}};
  const std::vector<CommandParameter> parameters = SplitArguments(files, arguments);
  if (parameters.empty()) {
    ReadTypedLine(command);
  } else if (IsAlone(parameters, "--help") || IsAlone(parameters, "-h")) {
    ShowHelp(console, true);  // as for /?
  } else if (IsAlone(parameters, "--version")) {
    ShowVersion(console);
  } else {
    ReadCommandParameters(command, parameters);
  }
  phase.emplace(ErrorPlace::kSettingsMemory);
  PreparedSearch search = ValidateSettings(console, files, settings, tuning);
  if (settings.listHits) {
    phase.emplace(ErrorPlace::kSearchMemory);
    SearchAndList(console, files, settings, std::move(search));
  } else {
    EchoSettings(console, settings);
    settings.copyPrefix = BuildCopyPrefix(settings);
    phase.emplace(ErrorPlace::kSearchMemory);
    SearchAndCopy(console, files, settings, std::move(search));
  }
}

}  // namespace

int RunVorn(const std::vector<std::string>& arguments, Console& console, FileLayer& files,
            int* endSignal, const AheadTuning& tuning) {
  ProcessEnd end;
  try {
    PerformRun(arguments, console, files, tuning);
  } catch (ProcessEnd& ended) {
    end = std::move(ended);
  } catch (const std::bad_alloc&) {
    // Memory that cannot be had is a failed operation like any other: the stop, with the place
    // the run stood at, and never an abort. What the copies wrote stays, as after any stop.
    end = RuntimeErrorEnd(ENOMEM, AllocationPlace::FailedAt());
  }
  // The flush is a console write too: when it fails, its run-time error stop ends the run,
  // unless one already did.
  try {
    console.Flush();
  } catch (ProcessEnd& failed) {
    if (end.errorMessage.empty()) end = std::move(failed);
  }
  // A stream still held ended the run before its typed line was compared with it: it may be the
  // very file the line names.
  KeepHeldStreamsOff();
  if (!end.errorMessage.empty()) WriteErrorMessage(end.errorMessage, console.Column() != 1);
  if (endSignal != nullptr) *endSignal = end.endSignal;
  return end.exitCode;
}

}  // namespace vorn
