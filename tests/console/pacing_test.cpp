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

// A long search that lists its hits: a script reading the list gets each line within about 50 ms
// of the console's clock while the search polls the keys, not only once 16 KiB have piled up or
// the run ends. Lines listed close together go out in one write.
TEST(Pacing, ListedLinesReachTheListOnceTheyHaveWaitedWhileKeysArePolled) {
  std::string rows;
  std::string list;
  Console console(std::make_unique<StreamRenderer>(std::make_unique<HeldSink>(rows), TestClock),
                  std::make_unique<StreamKeys>(-1));
  console.SetListingOutputs(
      std::make_unique<StreamRenderer>(std::make_unique<HeldSink>(rows), TestClock),
      std::make_unique<HeldSink>(list), TestClock);
  gNow = 5000;
  console.StartListing();
  struct Step {
    std::int64_t after;   // ms the clock moves before the step
    const char* listed;   // a line listed then, or null for a poll of the keys alone
    const char* written;  // what the list's reader has received after it
  };
  constexpr std::int64_t kDue = PacedOutput::kMaxDelayMs;
  const Step steps[] = {
      {0, "101", ""},
      {kDue - 1, nullptr, ""},
      {1, nullptr, "101\n"},
      {kDue * 10, nullptr, "101\n"},  // nothing held: nothing to write
      {0, "4096", "101\n"},
      {kDue / 2, "8192", "101\n"},
      {kDue / 2 - 1, nullptr, "101\n"},
      {1, nullptr, "101\n4096\n8192\n"},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    gNow += steps[i].after;
    if (steps[i].listed != nullptr) {
      console.WriteListLine(steps[i].listed);
    } else {
      console.KeyWaiting();
    }
    EXPECT_EQ(list, steps[i].written) << "step " << i << " at " << gNow << " ms";
  }
  console.WriteListLine("9999");
  console.Flush();  // the end of the run writes what is left at once
  EXPECT_EQ(list, "101\n4096\n8192\n9999\n");
  EXPECT_EQ(rows, "");
}

}  // namespace
}  // namespace vorn
