// Fuzz target: a whole run of the program, in-process, on a fresh temporary drive C, from a random
// command line, random keys and, when the input asks for one, a failing file operation. Whatever
// the input, the run must come back with exit code 0 after the summary or 1 after a message (or,
// under a fault, through the run-time error stop); every file it found keeps its former content
// in front (only the output file may grow, and the searched file never changes); no permission
// bits change; and a run that completes in spite of a fault leaves the same files as without it.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "support/faulty_files.h"
#include "support/scripted_console.h"
#include "support/temp_drive.h"

namespace {

struct Fault {
  bool shortWrite = false;
  vorn::test::FileOp op = vorn::test::FileOp::kOpen;
  long nth = 0;  // 0: no fault
};

struct Input {
  std::string commandLine;
  vorn::KeyScript keys;
  Fault fault;
  std::string infile;
  std::string data;
};

// Sections separated by a 0 byte: command line (its arguments separated by the byte 0x1E, as a
// shell passes them), keys, infile, data (the rest, any bytes). In the
// keys, the byte 1 followed by n and k types the key k ahead, noticed at the n-th poll; the byte 2
// followed by o and n makes the n-th call of the file operation o fail; the byte 3 followed by n
// cuts the n-th write short. (A 0 byte ends the section, so n counts from 1 as it stands.)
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
    auto next = [&](std::size_t k) { return static_cast<unsigned char>(keys[i + k]); };
    if (keys[i] == 1 && i + 2 < keys.size()) {
      input.keys.typeAhead.push_back({next(1) + 1L, next(2)});
      i += 2;
    } else if (keys[i] == 2 && i + 2 < keys.size()) {
      const auto& ops = vorn::test::kFallibleFileOps;
      input.fault = {false, ops[next(1) % ops.size()], static_cast<long>(next(2))};
      i += 2;
    } else if (keys[i] == 3 && i + 1 < keys.size()) {
      input.fault = {true, vorn::test::FileOp::kWrite, static_cast<long>(next(1))};
      i += 1;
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
  // Two runs on two drives compare by content and protection only.
  friend bool operator==(const FileState& a, const FileState& b) {
    return a.bytes == b.bytes && a.mode == b.mode;
  }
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

struct Run {
  int exitCode = 0;
  std::string transcript;
  std::map<std::string, FileState> before, after;
  std::map<std::string, std::string> created;  // files that were not there before
  std::string searched;
  vorn::FileIdentity searchedIdentity{};
  bool searchedKnown = false;
  bool faultApplied = false;
};

Run RunOnce(const Input& input, bool withFault) {
  vorn::test::TempDrive drive;
  drive.WriteFile("DATA.BIN", input.data);
  if (!input.infile.empty()) drive.WriteFile("IN.TXT", input.infile);
  drive.WriteFile("OLD.BIN", "former content\n");
  drive.WriteFile("RO.BIN", "read-only ABC");
  FUZZ_CHECK(chmod(drive.HostPath("RO.BIN").c_str(), 0444) == 0);
  drive.MakeDir("SUB");
  // Names with blanks, which an argument names whole.
  drive.WriteFile("MY DISK.BIN", input.data);
  drive.MakeDir("SUB DIR");
  if (!input.infile.empty()) drive.WriteFile("SUB DIR/KEY FILE.TXT", input.infile);
  Run run;
  for (const char* name :
       {"DATA.BIN", "IN.TXT", "OLD.BIN", "RO.BIN", "MY DISK.BIN", "SUB DIR/KEY FILE.TXT"})
    if (drive.Exists(name)) run.before[name] = Snapshot(drive, name);

  // The arguments as a shell passes them: the run splits each, or takes a literal whole.
  std::vector<std::string> arguments;
  for (std::size_t from = 0;;) {
    const std::size_t end = input.commandLine.find('\x1e', from);
    arguments.push_back(input.commandLine.substr(from, end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }

  vorn::test::FaultyFiles faulty(drive.Files());
  if (withFault && input.fault.shortWrite) faulty.ShortWrite(input.fault.nth, 1);
  if (withFault && !input.fault.shortWrite) faulty.FailCall(input.fault.op, input.fault.nth, 5);
  {
    std::unique_ptr<vorn::Console> console = vorn::MakeScriptedConsole(input.keys, run.transcript);
    run.exitCode = vorn::RunVorn(arguments, *console, faulty);
  }
  run.faultApplied = faulty.FaultsApplied() > 0;
  for (auto& [name, state] : run.before) run.after[name] = Snapshot(drive, name);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(drive.Root(), ec);
       !ec && it != std::filesystem::end(it); it.increment(ec)) {
    std::string relative = it->path().lexically_relative(drive.Root()).string();
    if (it->is_regular_file() && !run.before.count(relative))
      run.created[relative] = drive.ReadFile(relative);
  }
  run.searched = EchoedSearchName(run.transcript);
  run.searchedKnown = !run.searched.empty() && drive.Files().Identify(vorn::ShortText(run.searched),
                                                                      run.searchedIdentity) == 0;
  return run;
}

// What holds for every run, with or without a fault.
void CheckRun(const Run& run, bool faulted) {
  if (std::getenv("VORN_FUZZ_SHOW"))
    std::fprintf(stderr, "%s\n-- exit code %d\n", run.transcript.c_str(), run.exitCode);
  if (!faulted) FUZZ_CHECK(run.exitCode == 0 || run.exitCode == 1);
  if (run.exitCode == 0) {
    FUZZ_CHECK(vorn::fuzz::EndsAsSearchSummary(run.transcript) ||
               vorn::fuzz::IsHitList(run.transcript) ||
               vorn::fuzz::IsTypedLineHitList(run.transcript, vorn::fuzz::HelpAndPrompt()) ||
               run.transcript == "vorn " VORN_VERSION "\n");
  }
  if (run.exitCode == 1) FUZZ_CHECK(vorn::fuzz::EndsAsFailure(run.transcript));

  // Only the output file may change, and only by growing behind its former content.
  int changed = 0;
  for (auto& [name, state] : run.before) {
    const FileState& now = run.after.at(name);
    FUZZ_CHECK(now.mode == state.mode);
    if (now.bytes == state.bytes) continue;
    ++changed;
    FUZZ_CHECK(now.bytes.compare(0, state.bytes.size(), state.bytes) == 0);
    FUZZ_CHECK(name != "RO.BIN");
    if (run.searchedKnown)
      FUZZ_CHECK(!(run.searchedIdentity.device == static_cast<std::uint64_t>(state.device) &&
                   run.searchedIdentity.inode == static_cast<std::uint64_t>(state.inode)));
  }
  FUZZ_CHECK(changed <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::LimitFileSizes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input = Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  Run clean = RunOnce(input, false);
  CheckRun(clean, false);
  if (input.fault.nth == 0) return 0;
  Run faulty = RunOnce(input, true);
  if (!faulty.faultApplied) return 0;
  CheckRun(faulty, true);
  // A run that completes in spite of the fault did exactly what it does without it.
  if (faulty.exitCode == 0) {
    FUZZ_CHECK(clean.exitCode == 0);
    FUZZ_CHECK(faulty.after == clean.after);
    FUZZ_CHECK(faulty.created == clean.created);
  }
  return 0;
}
