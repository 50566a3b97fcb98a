// What the copy tests share: a drive with a source file, a run of one request on a scripted
// console that turns the end of the process into a result, and the bytes a copy must produce.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "console/console.h"
#include "copy/copy.h"
#include "copy/copy_steps.h"
#include "platform/process.h"
#include "support/faulty_files.h"
#include "support/scripted_console.h"
#include "support/temp_drive.h"

namespace vorn::test {

// Bytes that differ from position to position (and from zero), so that a misplaced block shows.
inline std::string PatternBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(1 + generator() % 255);
  return bytes;
}

struct CopyOutcome {
  bool completed = false;  // RunCopyRequest returned
  int exitCode = -1;       // when it did not
  std::string errorMessage;
  std::string transcript;
  std::string lastRow;  // the screen row the cursor is on at the end
  std::string Row(int row) const { return rows[static_cast<std::size_t>(row - 1)]; }
  std::string rows[kConsoleRows];
};

inline CopyOutcome RunRequest(FileLayer& files, std::string_view request, KeyScript keys = {},
                              const ProtectedFiles& protectedFiles = {}) {
  CopyOutcome outcome;
  std::unique_ptr<Console> console = MakeScriptedConsole(std::move(keys), outcome.transcript);
  try {
    RunCopyRequest(*console, files, ShortText(request), protectedFiles);
    outcome.completed = true;
  } catch (const ProcessEnd& end) {
    outcome.exitCode = end.exitCode;
    outcome.errorMessage = end.errorMessage;
  }
  console->Flush();
  for (int row = 1; row <= kConsoleRows; ++row) {
    outcome.rows[row - 1] = console->Screen().RowText(row);
  }
  outcome.lastRow = console->Screen().RowText(console->Screen().Row());
  return outcome;
}

// One fault for a run: the nth call of op fails with EIO, or, with shortTo of 0 or more, the nth
// Write or Read moves at most shortTo bytes.
struct InjectedFault {
  FileOp op;
  long nth;
  std::int64_t shortTo = -1;
};

inline std::string Describe(const InjectedFault& fault) {
  return std::string(FileOpName(fault.op)) + " #" + std::to_string(fault.nth) +
         (fault.shortTo >= 0 ? " short to " + std::to_string(fault.shortTo) : "");
}

// Runs the request over files with the fault; faultsApplied tells how many calls it hit.
inline CopyOutcome RunWithFault(FileLayer& files, const InjectedFault& fault,
                                std::string_view request, long& faultsApplied) {
  FaultyFiles faulty(files);
  if (fault.shortTo >= 0 && fault.op == FileOp::kRead) {
    faulty.ShortRead(fault.nth, fault.shortTo);
  } else if (fault.shortTo >= 0) {
    faulty.ShortWrite(fault.nth, fault.shortTo);
  } else {
    faulty.FailCall(fault.op, fault.nth, EIO);
  }
  CopyOutcome outcome = RunRequest(faulty, request);
  faultsApplied = faulty.FaultsApplied();
  return outcome;
}

// A drive with SRC.BIN of the given size filled by PatternBytes.
class CopyFixture : public ::testing::Test {
 protected:
  void MakeSource(std::size_t size, std::uint32_t seed) {
    source = PatternBytes(size, seed);
    drive.WriteFile("SRC.BIN", source);
  }
  // Source positions first to first + count - 1 (1-based).
  std::string Slice(std::size_t first, std::size_t count) const {
    return source.substr(first - 1, count);
  }
  TempDrive drive;
  std::string source;
};

// The message lines of a copy failure as the transcript shows them (the console wraps the
// second line of code 10 past column 80).
inline constexpr std::string_view kText8 =
    "Errore nella lettura dall' origine. Operazione abortita.\n";
inline constexpr std::string_view kText9 =
    "Errore nella scrittura della destinazione. Operazione abortita.\n";
inline constexpr std::string_view kText10 =
    "Errore generico in scrittura.\n"
    "Controllare l' esattezza del path e/o del file, e che l' unit\xE0 non sia piena o p\n"
    "rotetta da scrittura.\n";
inline constexpr std::string_view kText11 =
    "Possibile spazio su disco insufficiente. Operazione abortita.\n";
inline constexpr std::string_view kText12 = "Operazione interrotta dall' utente.\n";
inline constexpr std::string_view kText14 = "Errore nell' apertura del file d' origine.\n";
inline constexpr std::string_view kText15 =
    "Errore nella chiusura del file di destinazione. Possibile perdita di dati.\n";
inline constexpr std::string_view kText16 =
    "Errore nella chiusura del file di Reverse. Operazione abortita.\n";
inline constexpr std::string_view kDone = "Operazione completata con successo.\n";

// Byte strings compared with a short report: the sizes and the first offset that differs.
inline ::testing::AssertionResult SameBytes(const std::string& actual,
                                            const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at offset " << at;
}

inline bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace vorn::test
