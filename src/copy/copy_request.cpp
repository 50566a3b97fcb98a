#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "copy/copy.h"
#include "copy/copy_steps.h"
#include "platform/by_name.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorn {

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 32 bits are read as signed, so $FFFFFFFF gives -1 and $7FFFFFFF gives 2147483647. One bad
// digit makes the whole number 0.
std::int64_t ReadHexPattern(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return 0;
  std::uint32_t pattern = 0;
  for (char c : digits) {
    int value = HexDigitValue(c);
    if (value < 0) return 0;
    pattern = (pattern << 4) | static_cast<std::uint32_t>(value);
  }
  return static_cast<std::int32_t>(pattern);
}

std::int64_t ReadDecimal(std::string_view digits) {
  if (digits.empty()) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    int digit = c - '0';
    // Tested before multiplying, because signed overflow is undefined in C++.
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

bool StartsWith(const ShortText& item, std::string_view front) {
  return item.view().substr(0, front.size()) == front;
}

// firstByte + count - 1 without passing the signed 64-bit range; a sum beyond it means "to the
// end of whatever there is".
std::int64_t LastOfCount(std::int64_t first, std::int64_t count) {
  std::int64_t last = 0;
  // A count of 50 from byte 101 ends at 101 + 50 - 1 = 150.
  if (__builtin_add_overflow(first, count - 1, &last)) {
    return first > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
  }
  return last;
}

// The first name is the source, the second the destination; others are ignored.
void TakeName(CopyJob& job, const ShortText& name) {
  if (job.sourceName.empty()) {
    job.sourceName = name;
  } else if (job.destName.empty()) {
    job.destName = name;
  }
}

// No name holds a '/', and a request whose names hold no blank never holds two of them together:
// a name written behind these two runs whole up to the next '/'.
constexpr std::string_view kWholeName = "//";

// A blank would cut the name into items, and a tab in front of it would be trimmed away.
bool NeedsWholeForm(const ShortText& name) {
  return name.view().find(' ') != std::string_view::npos || (!name.empty() && name.At(1) == '\t');
}

}  // namespace

std::int64_t ReadRequestNumber(const ShortText& digits) {
  std::string_view text = digits.view();
  if (!text.empty() && text.front() == '$') return ReadHexPattern(text.substr(1));
  return ReadDecimal(text);
}

ShortText RequestNames(const ShortText& source, const ShortText& dest) {
  if (!NeedsWholeForm(source) && !NeedsWholeForm(dest)) return source + ' ' + dest;
  return ShortText(kWholeName) + source + kWholeName + dest;
}

CopyJob DecodeCopyRequest(FileLayer& files, ShortText request) {
  CopyJob job;
  bool lastIsCount = false;
  // A name may hold '-' and '+'; only the blank and '/' end an item.
  const ShortText delimiters(" /");
  ShortText line = UpperCaseText(request);
  while (!line.empty()) {
    ShortText item;
    ShortText rest;
    if (line.view().starts_with(kWholeName)) {
      // A name written whole runs up to the next '/', blanks and tabs included.
      const std::size_t end = std::min(line.view().find('/', kWholeName.size()), line.size());
      const ShortText name = line.Sub(kWholeName.size() + 1, end - kWholeName.size());
      if (!name.empty()) TakeName(job, name);
      line = line.Sub(end + 1, line.size() - end);
      continue;
    }
    SplitAtDelimiters(line, delimiters, item, rest);
    item = TrimLeading(item);
    if (!item.empty()) {
      if (item == "/R") {
        job.reverseCopy = true;
      } else if (item == "/A") {
        job.appendCopy = true;
        job.appendAsked = true;
      } else if (StartsWith(item, "/I")) {
        job.firstByte = ReadRequestNumber(DeleteChars(item, 1, 2));
      } else if (StartsWith(item, "/F")) {
        job.lastByte = ReadRequestNumber(DeleteChars(item, 1, 2));
        lastIsCount = false;
      } else if (StartsWith(item, "/C")) {
        job.lastByte = ReadRequestNumber(DeleteChars(item, 1, 2));
        lastIsCount = true;
      } else {
        TakeName(job, item);
      }
    }
    line = rest;
  }
  job.sourceSize = SearchedFileSize(files, job.sourceName);

  if (job.firstByte == 0) job.firstByte = 1;
  if (lastIsCount) job.lastByte = LastOfCount(job.firstByte, job.lastByte);
  if (job.lastByte == 0) {
    job.toEnd = true;
    job.lastByte = job.sourceSize;
  }
  if (!job.reverseCopy && job.lastByte < job.firstByte) std::swap(job.firstByte, job.lastByte);
  return job;
}

void RunCopyRequest(Console& console, CopySession& session, ShortText request,
                    const ProtectedFiles& protectedFiles) {
  const AllocationPlace memory(ErrorPlace::kCopyMemory);
  CopyJob job = DecodeCopyRequest(session.files, request);
  job.protectedFiles = protectedFiles;
  if (job.reverseCopy) {
    session.reverse = true;
    ReverseCopy(console, session, job);
  } else {
    ForwardCopy(console, session, job);
  }
}

void RunCopyRequest(Console& console, FileLayer& files, ShortText request,
                    const ProtectedFiles& protectedFiles) {
  CopySession session(files);
  RunCopyRequest(console, session, request, protectedFiles);
  FinishCopies(console, session);
}

}  // namespace vorn
