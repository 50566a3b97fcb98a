#include "front/stream_guard.h"

#include <unistd.h>

#include "console/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/fatal.h"

namespace vorn {

namespace {

struct StreamsOnto {
  bool out = false;
  bool err = false;
};

void Compare(StreamsOnto& onto, const FileIdentity& file) {
  onto.out = onto.out || StreamIsFile(STDOUT_FILENO, file.device, file.inode);
  onto.err = onto.err || StreamIsFile(STDERR_FILENO, file.device, file.inode);
}

// What a held stream holds goes out now, once it is known not to be such a file.
void Release() {
  if (int error = ReleaseStreams(); error != 0) RuntimeErrorStop(error, ErrorPlace::kConsoleWrite);
}

void EndIfOnto(Console& console, const RunSettings& settings, StreamsOnto onto) {
  if (onto.out) KeepStreamOff(STDOUT_FILENO);
  if (onto.err) KeepStreamOff(STDERR_FILENO);
  Release();
  if (!onto.out && !onto.err) return;
  // The screen's rows then go where a listing's go, to standard error.
  if (onto.out) console.StartListing();
  FatalError(console, settings, ShortText(), FatalCode::kSameFile);
}

}  // namespace

void GuardStandardStreams(Console& console, FileLayer& files, const RunSettings& settings,
                          const std::vector<CommandParameter>& texts) {
  // A terminal, a pipe or a socket is no file to search (and is never held).
  if (!StreamMayBeAFile(STDOUT_FILENO) && !StreamMayBeAFile(STDERR_FILENO)) return;
  const NamedFiles named = FilesNamedBy(texts);
  StreamsOnto onto;
  for (const ShortText* name : {&named.nomefile, &named.infile}) {
    if (name->empty()) continue;
    FileIdentity identity;
    const int status = files.Identify(*name, identity);
    if (IsRunningShort(status)) {
      // Which file the name reaches cannot be told: no stream that may be it is written.
      for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (StreamMayBeAFile(fd)) KeepStreamOff(fd);
      }
      Release();
      RuntimeErrorStop(status, ErrorPlace::kStreamGuard);
    }
    if (status == 0) Compare(onto, identity);
  }
  EndIfOnto(console, settings, onto);
}

void HoldStandardStreams() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (StreamMayBeAFile(fd)) HoldStream(fd);
  }
}

void GuardStandardStreams(Console& console, const RunSettings& settings,
                          const FileIdentity& opened) {
  StreamsOnto onto;
  Compare(onto, opened);
  EndIfOnto(console, settings, onto);
}

}  // namespace vorn
