#include "search/search_harness.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/process.h"
#include "search/search.h"
#include "support/scripted_console.h"
#include "util/format.h"

namespace vorn::test {

RunSettings SearchSettings(TempDrive& drive, std::string searchString) {
  RunSettings settings;
  settings.nomefile = "DATA.BIN";
  settings.outfile = "OUT.BIN";
  settings.searchString = ShortText(searchString);
  settings.rangeStart = 0;
  settings.rangeEnd = static_cast<std::int64_t>(drive.ReadFile("DATA.BIN").size());
  settings.maxHits = 1;
  return settings;
}

SearchRun RunSearchOn(TempDrive& drive, RunSettings settings, KeyScript keys, FileLayer* files) {
  FileLayer& layer = files != nullptr ? *files : drive.Files();
  if (settings.maxHits > 1) settings.append = true;
  settings.copyPrefix = settings.nomefile + std::string_view(" ") + settings.outfile;
  if (settings.reverse) settings.copyPrefix += std::string_view("/R");
  if (settings.append) settings.copyPrefix += std::string_view("/A");
  if (!settings.copyToEnd) {
    settings.copyPrefix += std::string_view("/C");
    settings.copyPrefix += FormatDecimal(settings.copyLength);
  }
  SearchState state;
  EXPECT_EQ(layer.Open(settings.nomefile, OpenMode::kReadWrite, state.searchFile), 0);
  state.readPos = settings.rangeStart;
  state.windowBase = settings.rangeStart - kWindowSize;
  state.hitCount = 0;

  SearchRun run;
  auto console = MakeScriptedConsole(std::move(keys), run.transcript);
  try {
    RunSearch(*console, layer, settings, state);
  } catch (const ProcessEnd& end) {
    run.exitCode = end.exitCode;
  }
  console->Flush();
  run.hits = HitsIn(run.transcript);
  if (drive.Exists("OUT.BIN")) run.copied = drive.ReadFile("OUT.BIN");
  return run;
}

std::vector<ReportedHit> HitsIn(const std::string& transcript) {
  static const std::string kHead = "Stringa trovata n\xB0: *** ";
  static const std::string kMiddle = "    Posizione del byte *** ";
  auto number = [](std::string text) {
    std::string digits;
    for (char c : text) {
      if (c != '.') digits += c;
    }
    return std::stoll(digits);
  };
  std::vector<ReportedHit> hits;
  std::istringstream rows(transcript);
  std::string row;
  while (std::getline(rows, row)) {
    if (row.rfind(kHead, 0) != 0) continue;
    std::size_t middle = row.find(kMiddle);
    if (middle == std::string::npos) continue;
    hits.push_back({number(row.substr(kHead.size(), middle - kHead.size())),
                    number(row.substr(middle + kMiddle.size()))});
  }
  return hits;
}

}  // namespace vorn::test
