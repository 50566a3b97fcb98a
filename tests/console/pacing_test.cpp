// Output held back for batching reaches standard output within about 50 ms while work goes on
// (the program polls the keys between bytes and blocks), and at once at an input wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/console.h"
#include "console/stream_keys.h"
#include "console/stream_renderer.h"
#include "console/terminal_renderer.h"

namespace vorn {
namespace {

class HeldSink final : public OutputSink {
 public:
  explicit HeldSink(std::string& target) : target_(target) {}
  void Write(std::string_view bytes) override { target_.append(bytes); }
  bool Buffered() const override { return true; }

 private:
  std::string& target_;
};

TEST(Pacing, HeldOutputIsWrittenOnceItHasWaitedWhileKeysArePolled) {
  for (bool terminal : {false, true}) {
    std::string out;
    std::unique_ptr<Renderer> renderer;
    if (terminal) {
      renderer = std::make_unique<TerminalRenderer>(std::make_unique<HeldSink>(out), true);
    } else {
      renderer = std::make_unique<StreamRenderer>(std::make_unique<HeldSink>(out));
    }
    Console console(std::move(renderer), std::make_unique<StreamKeys>(-1));
    console.Write("riga");
    console.WriteLine();
    usleep(80000);
    console.KeyWaiting();  // a poll while work goes on
    EXPECT_EQ(out.substr(0, 4), "riga") << (terminal ? "terminal" : "stream");
    console.Write("Confermi ? ");
    console.ReadKey();  // an input wait writes everything first (and reads Esc: no input)
    EXPECT_NE(out.find("Confermi ? "), std::string::npos) << (terminal ? "terminal" : "stream");
  }
}

}  // namespace
}  // namespace vorn
