// Output held back for batching reaches standard output within about 50 ms while work goes on
// (the program polls the keys between bytes and blocks), and at once at an input wait.
#include <gtest/gtest.h>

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

// The renderers' clock in these tests: it moves only when a test moves it.
std::int64_t gNow = 0;
std::int64_t TestClock() {
  return gNow;
}

TEST(Pacing, HeldOutputIsWrittenOnceItHasWaitedWhileKeysArePolled) {
  for (bool terminal : {false, true}) {
    const char* name = terminal ? "terminal" : "stream";
    std::string out;
    std::unique_ptr<Renderer> renderer;
    if (terminal) {
      renderer =
          std::make_unique<TerminalRenderer>(std::make_unique<HeldSink>(out), true, TestClock);
    } else {
      renderer = std::make_unique<StreamRenderer>(std::make_unique<HeldSink>(out), TestClock);
    }
    Console console(std::move(renderer), std::make_unique<StreamKeys>(-1));
    gNow = 1000;
    console.Write("riga");
    console.WriteLine();
    gNow += PacedOutput::kMaxDelayMs - 1;
    console.KeyWaiting();  // a poll while work goes on, too soon
    EXPECT_EQ(out.find("riga"), std::string::npos) << name;
    gNow += 1;
    console.KeyWaiting();
    EXPECT_EQ(out.substr(0, 4), "riga") << name;
    console.Write("Confermi ? ");
    console.ReadKey();  // an input wait writes everything first (and reads Esc: no input)
    EXPECT_NE(out.find("Confermi ? "), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace vorn
