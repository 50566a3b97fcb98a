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

std::unique_ptr<Console> MakeProcessConsole() {
  bool keyboard = isatty(STDIN_FILENO) == 1;
  bool screen = isatty(STDOUT_FILENO) == 1;
  // With the output elsewhere (a pipe to a pager that reads the same terminal, a file), the
  // terminal is taken only while a key is waited for, so that the other program keeps its mode.
  const TerminalHold hold = !keyboard ? TerminalHold::kNone
                            : screen  ? TerminalHold::kWholeRun
                                      : TerminalHold::kWhileWaiting;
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
