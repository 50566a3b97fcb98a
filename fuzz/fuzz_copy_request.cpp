// Fuzz target: the CopyRequest line. Every input is decoded and the CopyJob compared with a plain
// reading of the request (names, flags, and the range wherever its numbers are ordinary decimal
// ones); a share of the inputs is also run as a copy on a temporary drive, which must leave every
// file but the destination as it was, keep a destination's former content in front when
// appending, and, when it completes, hold exactly the requested bytes of the source.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "copy/copy.h"
#include "fuzz_check.h"
#include "platform/by_name.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run_endings.h"
#include "support/scripted_console.h"
#include "support/temp_drive.h"
#include "util/short_text.h"

namespace {

using vorn::ShortText;

struct ExpectedJob {
  std::string sourceName;
  std::string destName;
  bool reverse = false;
  bool append = false;
  std::optional<std::int64_t> first;  // set when every number that decides it is plain decimal
  std::optional<std::int64_t> last;
  bool lastIsCount = false;
};

// The value of a number text, or nothing when its reading depends on details (hexadecimal,
// numbers near the 64-bit limit) that this check does not settle.
std::optional<std::int64_t> PlainNumber(std::string_view digits) {
  if (digits.empty()) return 0;
  if (digits[0] == '$') return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;  // not a number as a whole: counts as 0
  if (digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Items are cut at the blank and '/'; '+' and '-' belong to names; a name behind "//" runs whole
// to the next '/'.
ExpectedJob ReadRequest(std::string_view request) {
  std::string line(request.substr(0, ShortText::kCapacity));
  for (char& c : line)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  auto isDelimiter = [](char c) { return c == ' ' || c == '/'; };
  ExpectedJob job;
  std::optional<std::int64_t> first = 0, last = 0;
  std::size_t at = 0;
  auto takeName = [&job](const std::string& name) {
    if (job.sourceName.empty()) {
      job.sourceName = name;
    } else if (job.destName.empty()) {
      job.destName = name;
    }
  };
  while (at < line.size()) {
    if (line.compare(at, 2, "//") == 0) {  // a name written whole, up to the next '/'
      const std::size_t end = std::min(line.find('/', at + 2), line.size());
      if (end > at + 2) takeName(line.substr(at + 2, end - at - 2));
      at = end;
      continue;
    }
    std::size_t end = line.size();
    if (line.size() - at >= 2) {
      std::size_t from = isDelimiter(line[at]) ? at + 1 : at;
      for (std::size_t i = from; i < line.size(); ++i)
        if (isDelimiter(line[i])) {
          end = i;
          break;
        }
    }
    std::string item = line.substr(at, end - at);
    at = end;
    std::size_t lead = item.find_first_not_of(" \t");
    item = lead == std::string::npos ? std::string() : item.substr(lead);
    if (item.empty()) continue;
    if (item == "/R") {
      job.reverse = true;
    } else if (item == "/A") {
      job.append = true;
    } else if (item.starts_with("/I")) {
      first = PlainNumber(std::string_view(item).substr(2));
    } else if (item.starts_with("/F")) {
      last = PlainNumber(std::string_view(item).substr(2));
      job.lastIsCount = false;
    } else if (item.starts_with("/C")) {
      last = PlainNumber(std::string_view(item).substr(2));
      job.lastIsCount = true;
    } else {
      takeName(item);
    }
  }
  job.first = first;
  job.last = last;
  return job;
}

void CheckDecoding(vorn::FileLayer& files, std::string_view request, vorn::CopyJob& decoded) {
  decoded = vorn::DecodeCopyRequest(files, ShortText(request));
  ExpectedJob expected = ReadRequest(request);
  FUZZ_CHECK(decoded.sourceName.view() == expected.sourceName);
  FUZZ_CHECK(decoded.destName.view() == expected.destName);
  FUZZ_CHECK(decoded.reverseCopy == expected.reverse);
  FUZZ_CHECK(decoded.appendCopy == expected.append);
  FUZZ_CHECK(decoded.sourceSize == vorn::FileSizeByName(files, decoded.sourceName));
  if (!decoded.reverseCopy) FUZZ_CHECK(decoded.firstByte <= decoded.lastByte);
  if (expected.first && expected.last) {
    std::int64_t first = *expected.first == 0 ? 1 : *expected.first;
    std::int64_t last = *expected.last;
    if (expected.lastIsCount) last = first + last - 1;
    FUZZ_CHECK(decoded.toEnd == (last == 0));
    if (last == 0) last = decoded.sourceSize;
    if (!expected.reverse && last < first) std::swap(first, last);
    FUZZ_CHECK(decoded.firstByte == first);
    FUZZ_CHECK(decoded.lastByte == last);
  }
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
  return bytes;
}

struct FileState {
  std::string bytes;
  mode_t mode = 0;
  vorn::FileIdentity identity;
};

FileState Snapshot(vorn::test::TempDrive& drive, const std::string& relative) {
  struct stat info {};
  FUZZ_CHECK(stat(drive.HostPath(relative).c_str(), &info) == 0);
  return {drive.ReadFile(relative),
          info.st_mode,
          {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}};
}

std::string ReadWhole(vorn::FileLayer& files, const ShortText& name) {
  vorn::FileHandle handle;
  FUZZ_CHECK(files.Open(name, vorn::OpenMode::kReadOnly, handle) == 0);
  std::int64_t size = 0;
  FUZZ_CHECK(files.Size(handle, size) == 0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::int64_t moved = 0;
  FUZZ_CHECK(files.Read(handle, bytes.data(), size, moved) == 0 && moved == size);
  FUZZ_CHECK(files.Close(handle) == 0);
  return bytes;
}

void CheckCopy(std::string_view request, std::uint8_t mode) {
  vorn::test::TempDrive drive;
  const std::string former = "former content\n";
  drive.WriteFile("A.BIN", Pattern(5000, 7));
  drive.WriteFile("SUB/C.BIN", Pattern(2049, 3));
  drive.WriteFile("EMPTY.BIN", "");
  drive.WriteFile("RO.BIN", Pattern(300, 1));
  drive.WriteFile("SUB/A B.BIN", Pattern(700, 5));  // a name a request carries whole
  FUZZ_CHECK(chmod(drive.HostPath("RO.BIN").c_str(), 0444) == 0);
  if (mode & 0x02) drive.WriteFile("B.BIN", former);
  std::map<std::string, FileState> before;
  for (const char* name : {"A.BIN", "SUB/C.BIN", "EMPTY.BIN", "RO.BIN", "SUB/A B.BIN", "B.BIN"})
    if (drive.Exists(name)) before[name] = Snapshot(drive, name);

  vorn::FileLayer& files = drive.Files();
  vorn::CopyJob job;
  CheckDecoding(files, request, job);
  vorn::FileIdentity destBefore{};
  bool destExisted = files.Identify(job.destName, destBefore) == 0;
  // A copy of a file into itself is outside what a request may ask (the search refuses an output
  // file that is the searched file): appending, it reads back what it writes, a byte per block.
  vorn::FileIdentity sourceBefore{};
  if (destExisted && files.Identify(job.sourceName, sourceBefore) == 0 &&
      sourceBefore == destBefore)
    return;

  vorn::KeyScript keys;
  if (mode & 0x04) keys.typeAhead.push_back({(mode >> 3) + 1, 27});
  std::string transcript;
  std::unique_ptr<vorn::Console> console = vorn::MakeScriptedConsole(keys, transcript);
  std::optional<int> exitCode;
  try {
    vorn::RunCopyRequest(*console, files, ShortText(request));
  } catch (const vorn::ProcessEnd& end) {
    exitCode = end.exitCode;
  }
  console->Flush();

  vorn::FileIdentity destAfter{};
  bool destExists = files.Identify(job.destName, destAfter) == 0;
  for (auto& [name, state] : before) {
    bool isDest = destExists && destAfter == state.identity;
    FileState now = Snapshot(drive, name);
    FUZZ_CHECK(now.mode == state.mode);  // the source's protection is never loosened
    if (!isDest) {
      FUZZ_CHECK(now.bytes == state.bytes);
    } else if (job.appendCopy && destExisted && destBefore == state.identity) {
      FUZZ_CHECK(now.bytes.compare(0, state.bytes.size(), state.bytes) == 0);
    }
  }
  if (exitCode) {
    FUZZ_CHECK(*exitCode != 0);
    if (*exitCode == 1) FUZZ_CHECK(vorn::fuzz::EndsAsFailure(transcript));
    return;
  }
  auto rows = vorn::fuzz::TranscriptRows(transcript);
  FUZZ_CHECK(!rows.empty() && rows.back() == "Operazione completata con successo.");
  // A completed copy from a source that is not its own destination: the destination holds its
  // former content when appending, then exactly the source's bytes of the range.
  auto source = before.end();
  vorn::FileIdentity sourceIdentity{};
  if (files.Identify(job.sourceName, sourceIdentity) == 0)
    for (auto it = before.begin(); it != before.end(); ++it)
      if (it->second.identity == sourceIdentity) source = it;
  if (source == before.end() || (destExists && destAfter == sourceIdentity)) return;
  const std::string& from = source->second.bytes;
  std::int64_t size = static_cast<std::int64_t>(from.size());
  if (job.firstByte < 1 || job.lastByte < job.firstByte) return;
  if (job.reverseCopy && job.lastByte > size) return;
  std::string expected;
  if (job.appendCopy && destExisted)
    for (auto& [name, state] : before)
      if (destBefore == state.identity) expected = state.bytes;
  if (job.firstByte <= size) {
    std::int64_t last = job.lastByte < size ? job.lastByte : size;
    expected += from.substr(static_cast<std::size_t>(job.firstByte - 1),
                            static_cast<std::size_t>(last - job.firstByte + 1));
  }
  FUZZ_CHECK(destExists);
  FUZZ_CHECK(ReadWhole(files, job.destName) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::LimitFileSizes();
  return 0;
}

// Layout: one mode byte (bit 0: run the copy; bit 1: the destination B.BIN exists; bit 2: Esc is
// typed during the copy, after (mode >> 3) + 1 polls), then the request.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::uint8_t mode = data[0];
  std::string_view request(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode & 0x01) {
    CheckCopy(request, mode);
  } else {
    vorn::test::TempDrive drive;
    drive.WriteFile("A.BIN", Pattern(5000, 7));
    drive.WriteFile("SUB/C.BIN", Pattern(2049, 3));
    drive.WriteFile("EMPTY.BIN", "");
    drive.WriteFile("SUB/A B.BIN", Pattern(700, 5));
    vorn::CopyJob job;
    CheckDecoding(drive.Files(), request, job);
  }
  return 0;
}
