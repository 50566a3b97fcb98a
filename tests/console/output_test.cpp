// A write that standard output refuses ends the run through the run-time error stop, once: the
// flush at the end of that run must not fail a second time.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "console/console.h"
#include "console/console_internal.h"
#include "console/stream_keys.h"
#include "console/stream_renderer.h"
#include "console/terminal_renderer.h"
#include "platform/process.h"

namespace vorn {
namespace {

// A pipe nobody reads any more, with SIGPIPE ignored as the process console has it.
class ClosedPipe {
 public:
  ClosedPipe() {
    previous_ = signal(SIGPIPE, SIG_IGN);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    close(fds[0]);
    writer_ = fds[1];
  }
  ~ClosedPipe() {
    close(writer_);
    signal(SIGPIPE, previous_);
  }
  int Writer() const { return writer_; }

 private:
  int writer_ = -1;
  void (*previous_)(int) = SIG_DFL;
};

TEST(ConsoleOutput, RefusedWriteEndsTheRunOnceQuietlyForAGoneReaderElseWithItsErrno) {
  struct Case {
    const char* name;
    bool terminal;
    bool closedDescriptor;
    const char* message;
    int exitCode;
    int endSignal;
  };
  const Case cases[] = {
      {"pipe, EPIPE: quietly by SIGPIPE", false, false, "", 128 + SIGPIPE, SIGPIPE},
      {"terminal renderer, EPIPE", true, false, "", 128 + SIGPIPE, SIGPIPE},
      {"closed descriptor, EBADF", false, true, "Runtime error 9 at 0005:011A.", 9, 0},
  };
  for (const Case& c : cases) {
    ClosedPipe pipe;
    int fd = c.closedDescriptor ? 1000 : pipe.Writer();
    std::unique_ptr<Renderer> renderer;
    if (c.terminal) {
      renderer = std::make_unique<TerminalRenderer>(std::make_unique<FdSink>(fd), true);
    } else {
      renderer = std::make_unique<StreamRenderer>(std::make_unique<FdSink>(fd));
    }
    auto console = std::make_unique<Console>(std::move(renderer), std::make_unique<StreamKeys>(-1));
    console->Write("Operazione di ricerca completata");
    console->WriteLine();
    ProcessEnd end;
    bool thrown = false;
    try {
      console->Flush();
    } catch (const ProcessEnd& e) {
      end = e;
      thrown = true;
    }
    ASSERT_TRUE(thrown) << c.name;
    EXPECT_EQ(end.errorMessage, c.message) << c.name;
    EXPECT_EQ(end.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(end.endSignal, c.endSignal) << c.name;
    console->Write("dopo");
    EXPECT_NO_THROW(console->Flush()) << c.name;  // already reported: the rest is dropped
    EXPECT_NO_THROW(console.reset()) << c.name;
  }
}

}  // namespace
}  // namespace vorn
