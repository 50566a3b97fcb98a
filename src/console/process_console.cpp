#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/console_internal.h"
#include "console/glyphs.h"
#include "console/stream_keys.h"
#include "console/stream_renderer.h"
#include "console/terminal_keys.h"
#include "console/terminal_renderer.h"
#include "console/terminal_session.h"

namespace vorn {

namespace {

// Only a pipe or a socket can lead to a pager reading the same terminal; a regular file,
// /dev/null or another device cannot. Unknown counts as a pipe: the terminal is then left alone.
bool MayLeadToAPager(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return true;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

}  // namespace

std::unique_ptr<Console> MakeProcessConsole() {
  bool keyboard = isatty(STDIN_FILENO) == 1;
  bool screen = isatty(STDOUT_FILENO) == 1;
  // With the output on a pipe or a socket, where a pager may read the same terminal, the
  // terminal is taken only while a key is waited for, so that the pager keeps its mode; on the
  // terminal itself, a file or a device it is held for the whole run, and Esc stops a search.
  TerminalHold hold = TerminalHold::kNone;
  if (keyboard) {
    hold = screen || !MayLeadToAPager(STDOUT_FILENO) ? TerminalHold::kWholeRun
                                                     : TerminalHold::kWhileWaiting;
  }
  StartTerminalSession(hold);
  std::unique_ptr<Renderer> renderer;
  if (screen) {
    renderer =
        std::make_unique<TerminalRenderer>(std::make_unique<FdSink>(STDOUT_FILENO), LocaleIsUtf8());
  } else {
    renderer = std::make_unique<StreamRenderer>(std::make_unique<FdSink>(STDOUT_FILENO));
  }
  std::unique_ptr<KeySource> keys;
  if (keyboard) {
    keys = std::make_unique<TerminalKeys>(STDIN_FILENO, hold == TerminalHold::kWholeRun);
  } else {
    keys = std::make_unique<StreamKeys>(STDIN_FILENO);
  }
  auto console = std::make_unique<Console>(std::move(renderer), std::move(keys));
  // A run that lists its hits keeps standard output for the list: its messages are rows of
  // their own, raw, on standard error.
  console->SetListingOutputs(
      std::make_unique<StreamRenderer>(std::make_unique<FdSink>(STDERR_FILENO)),
      std::make_unique<FdSink>(STDOUT_FILENO));
  return console;
}

}  // namespace vorn
