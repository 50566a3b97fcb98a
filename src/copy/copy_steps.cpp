#include "copy/copy_steps.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <string_view>

#include "console/console.h"
#include "platform/by_name.h"
#include "util/format.h"
#include "util/names.h"
#include "util/paths.h"

namespace vorn::copy_steps {

using namespace std::string_view_literals;

namespace {
constexpr std::uint8_t kNameWidth = 60;
}

std::int64_t RangeLength(std::int64_t firstByte, std::int64_t lastByte) {
  std::int64_t length = 0;
  if (__builtin_sub_overflow(lastByte, firstByte, &length) ||
      __builtin_add_overflow(length, 1, &length)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return length;
}

int PercentOf(std::int64_t done, std::int64_t total) {
  double quotient = static_cast<double>(done) / static_cast<double>(total);
  return static_cast<int>(std::trunc(quotient * 100.0));
}

void WritePercentAt(Console& console, int column, int percent) {
  console.MoveTo(column, console.Row());
  console.WriteNumber(percent);
  console.WriteChar('%');
}

bool ReadSourceBytes(FileLayer& files, FileHandle source, std::int64_t at, std::uint8_t* into,
                     std::int64_t count, std::int64_t need, std::int64_t& moved) {
  moved = 0;
  if (at != kWhereItStands && files.Seek(source, at) != 0) return false;
  return files.Read(source, into, count, moved) == 0 && moved >= need;
}

WriteOutcome WriteDestinationBytes(FileLayer& files, FileHandle destination, std::int64_t at,
                                   const std::uint8_t* from, std::int64_t count,
                                   std::int64_t& moved) {
  moved = 0;
  if (at != kWhereItStands && files.Seek(destination, at) != 0) return WriteOutcome::kFailed;
  if (files.Write(destination, from, count, moved) != 0) return WriteOutcome::kFailed;
  return moved == count ? WriteOutcome::kWhole : WriteOutcome::kShort;
}

namespace {

// Creates the destination afresh; when that fails, creates its missing directories and tries
// once more. A second failure is CopyFailure 10.
FileHandle CreateDestination(Console& console, FileLayer& files, const ShortText& name) {
  FileHandle handle;
  if (files.Create(name, handle) == 0) return handle;
  ShortText directory = DirectoryPart(name);
  if (!directory.empty() && directory.At(directory.size()) == '\\') {
    directory = directory.Sub(1, directory.size() - 1);
  }
  // The second attempt decides; the status of the directory creation adds nothing to it.
  (void)MakeDirectories(files, directory);
  if (files.Create(name, handle) != 0) CopyFailure(console, CopyFailureCode::kGenericWrite);
  return handle;
}

}  // namespace

FileHandle OpenDestination(Console& console, FileLayer& files, CopyJob& job, std::int64_t& size) {
  size = 0;
  FileHandle handle;
  if (job.appendCopy) {
    int status = files.Open(job.destName, OpenMode::kReadWrite, handle);
    if (status == 0) {
      if (files.Size(handle, size) != 0 || files.Seek(handle, size) != 0)
        CopyFailure(console, CopyFailureCode::kGenericWrite);
      return handle;
    }
    // Only a destination that is not there is created in its place.
    if (status != ENOENT) CopyFailure(console, CopyFailureCode::kGenericWrite);
    job.appendCopy = false;
  }
  return CreateDestination(console, files, job.destName);
}

int WriteCopyHeader(Console& console, const CopyJob& job, std::int64_t byteCount) {
  console.Write("Da \""sv);
  console.Write(ShortenPathForDisplay(job.sourceName, kNameWidth));
  console.Write("\" ["sv);
  console.Write(FormatThousands(job.firstByte));
  console.Write(" *** "sv);
  console.Write(FormatThousands(job.lastByte));
  console.Write("]"sv);
  console.WriteLine();
  console.Write("In \""sv);
  console.Write(ShortenPathForDisplay(job.destName, kNameWidth));
  console.Write("\""sv);
  console.WriteLine();
  console.Write("Copia in corso di "sv);
  console.Write(FormatThousands(byteCount));
  console.Write(job.appendCopy ? " bytes in coda ... "sv : " bytes ... "sv);
  return console.Column();
}

void WriteCopyDone(Console& console, int progressColumn) {
  console.MoveTo(progressColumn, console.Row());
  console.Write("fatto.  "sv);
  console.WriteLine();
  console.Write("Operazione completata con successo."sv);
  console.WriteLine();
}

}  // namespace vorn::copy_steps
