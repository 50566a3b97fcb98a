// Whole runs in-process on a scripted console and a temporary drive C.
#pragma once

#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "front/vorn.h"
#include "support/temp_drive.h"

namespace vorn::test {

struct RunResult {
  int exitCode = -1;
  std::string transcript;  // exactly what a pipe would have received
};

inline RunResult RunIn(TempDrive& drive, const std::vector<std::string>& parameters,
                       KeyScript keys = {}) {
  RunResult result;
  std::unique_ptr<Console> console = MakeScriptedConsole(std::move(keys), result.transcript);
  result.exitCode = RunVorn(parameters, *console, drive.Files());
  return result;
}

// Rows as the stream renderer writes them: each one followed by a line end.
inline std::string Rows(std::initializer_list<std::string_view> rows) {
  std::string text;
  for (std::string_view row : rows) {
    text += row;
    text += '\n';
  }
  return text;
}

// Text written from column 1 and ended with a line end: the console wraps it past column 80, so
// a text of exactly 80 characters is followed by an empty row.
inline std::string Wrapped(std::string_view text) {
  std::string rows;
  for (; text.size() >= 80; text.remove_prefix(80)) rows += std::string(text.substr(0, 80)) + "\n";
  return rows + std::string(text) + "\n";
}

inline std::string Separator() {
  return std::string(79, '-');
}

inline void MakeReadOnly(const TempDrive& drive, std::string_view relative) {
  chmod(drive.HostPath(relative).c_str(), 0444);
}

// Bytes that hold no upper-case letter, so that only planted strings are found, and that differ
// from their neighbours, so that a copy from a wrong offset shows.
inline std::string Filler(std::size_t size) {
  std::string bytes(size, ' ');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

}  // namespace vorn::test
