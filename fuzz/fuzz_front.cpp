// Fuzz target: a whole run of the program, in-process, on a fresh temporary drive C, from a random
// command line and random keys. Whatever the input, the run must come back with exit code 0 after
// the summary or 1 after a message; every file it found keeps its former content in front (only
// the output file may grow, and the searched file never changes); no permission bits change.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "front/vorn.h"
#include "fuzz_check.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run_endings.h"
#include "support/temp_drive.h"

namespace {

struct Input {
  std::string commandLine;
  vorn::KeyScript keys;
  std::string infile;
  std::string data;
};

// Sections separated by a 0 byte: command line, keys, infile, data (the rest, any bytes). In the
// keys, the byte 1 followed by n and k types the key k ahead, noticed at the n-th poll.
Input Parse(std::string_view bytes) {
  Input input;
  std::string_view sections[3];
  for (auto& section : sections) {
    std::size_t end = bytes.find('\0');
    section = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  }
  input.commandLine = sections[0];
  std::string_view keys = sections[1];
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == 1 && i + 2 < keys.size()) {
      input.keys.typeAhead.push_back(
          {static_cast<unsigned char>(keys[i + 1]) + 1L, static_cast<std::uint8_t>(keys[i + 2])});
      i += 2;
    } else {
      input.keys.keys += keys[i];
    }
  }
  input.infile = sections[2];
  input.data = bytes;
  return input;
}

struct FileState {
  std::string bytes;
  mode_t mode = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

FileState Snapshot(const vorn::test::TempDrive& drive, const std::string& relative) {
  struct stat info {};
  FUZZ_CHECK(stat(drive.HostPath(relative).c_str(), &info) == 0);
  return {drive.ReadFile(relative), info.st_mode, info.st_dev, info.st_ino};
}

// The name the settings echo showed for the searched file, when it was shown whole.
std::string EchoedSearchName(std::string_view transcript) {
  for (const std::string& row : vorn::fuzz::TranscriptRows(transcript)) {
    if (row.starts_with("nel file ") && row.find("...") == std::string::npos) return row.substr(9);
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::LimitFileSizes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input = Parse(std::string_view(reinterpret_cast<const char*>(data), size));

  vorn::test::TempDrive drive;
  drive.WriteFile("DATA.BIN", input.data);
  if (!input.infile.empty()) drive.WriteFile("IN.TXT", input.infile);
  drive.WriteFile("OLD.BIN", "former content\n");
  drive.WriteFile("RO.BIN", "read-only ABC");
  FUZZ_CHECK(chmod(drive.HostPath("RO.BIN").c_str(), 0444) == 0);
  drive.MakeDir("SUB");
  std::map<std::string, FileState> before;
  for (const char* name : {"DATA.BIN", "IN.TXT", "OLD.BIN", "RO.BIN"})
    if (drive.Exists(name)) before[name] = Snapshot(drive, name);

  // The platform splits the command line as it splits every argument.
  const char* argv[] = {"vorn", input.commandLine.c_str()};
  std::vector<std::string> parameters = vorn::SplitParameters(2, argv);

  std::string transcript;
  int exitCode = 0;
  {
    std::unique_ptr<vorn::Console> console = vorn::MakeScriptedConsole(input.keys, transcript);
    exitCode = vorn::RunVorn(parameters, *console, drive.Files());
  }

  if (std::getenv("VORN_FUZZ_SHOW"))
    std::fprintf(stderr, "%s\n-- exit code %d\n", transcript.c_str(), exitCode);
  FUZZ_CHECK(exitCode == 0 || exitCode == 1);
  if (exitCode == 0) FUZZ_CHECK(vorn::fuzz::EndsAsSearchSummary(transcript));
  if (exitCode == 1) FUZZ_CHECK(vorn::fuzz::EndsAsFailure(transcript));

  // Only the output file may change, and only by growing behind its former content.
  std::string searched = EchoedSearchName(transcript);
  vorn::FileIdentity searchedIdentity{};
  bool searchedKnown =
      !searched.empty() && drive.Files().Identify(vorn::ShortText(searched), searchedIdentity) == 0;
  int changed = 0;
  for (auto& [name, state] : before) {
    FileState now = Snapshot(drive, name);
    FUZZ_CHECK(now.mode == state.mode);
    if (now.bytes == state.bytes) continue;
    ++changed;
    FUZZ_CHECK(now.bytes.compare(0, state.bytes.size(), state.bytes) == 0);
    FUZZ_CHECK(name != "RO.BIN");
    if (searchedKnown)
      FUZZ_CHECK(!(searchedIdentity.device == static_cast<std::uint64_t>(state.device) &&
                   searchedIdentity.inode == static_cast<std::uint64_t>(state.inode)));
  }
  FUZZ_CHECK(changed <= 1);
  return 0;
}
