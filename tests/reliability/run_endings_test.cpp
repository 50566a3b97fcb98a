// The endings the fuzz targets accept for a run that completes: a list of hits alone, or, for a
// line typed at the prompt, the help and the prompt in front of it and nothing else.
#include "run_endings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "front/vorn.h"
#include "support/scripted_console.h"
#include "support/temp_drive.h"

namespace vorn::test {
namespace {

struct Listed {
  int code = -1;
  std::string transcript;
};

Listed RunTyped(const std::string& line) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "ABAB..AB");
  Listed run;
  std::unique_ptr<Console> console = MakeScriptedConsole({"xx" + line + "\r", {}}, run.transcript);
  run.code = RunVorn({}, *console, drive.Files());
  return run;
}

TEST(RunEndings, AListingTypedAtThePromptIsTheHelpThePromptAndTheList) {
  const std::string& front = fuzz::HelpAndPrompt();
  ASSERT_TRUE(front.ends_with(std::string(fuzz::kLinePrompt) + "\n"));
  // A line of 80 characters fills its row: the echo goes on to the next, empty, row.
  const std::string full = "DATA.BIN -\"AB\" /L/q3" + std::string(60, ' ');
  for (const std::string& line : {std::string("DATA.BIN +OUT.BIN -\"AB\" /L/q3"),
                                  std::string("data.bin -\"AB\" /q3 /l"), full}) {
    SCOPED_TRACE(line);
    const Listed run = RunTyped(line);
    ASSERT_EQ(run.code, 0);
    const std::string list = line == full ? "\n1\n3\n7\n" : "1\n3\n7\n";
    ASSERT_EQ(run.transcript, front + line + "\n" + list);
    EXPECT_TRUE(fuzz::IsTypedLineHitList(run.transcript, front));
    EXPECT_FALSE(fuzz::IsHitList(run.transcript));
  }
  const std::string shown = front + "DATA.BIN -\"AB\" /L\n";
  struct Case {
    std::string transcript;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {shown, true},  // no hits
      {shown + "1\n3\n", true},
      {shown + "1\n3\nOperazione di ricerca completata\n", false},
      {shown + "1\n\n3\n", false},
      {shown + "1\n3", false},                   // the last line unended
      {front + "1\n3\n", false},                 // no echo of the line
      {front + "DATA.BIN -\"AB\"\n1\n", false},  // a line that does not list
      {"\n" + shown + "1\n", false},
      {shown.substr(1) + "1\n", false},  // the help not whole
      {front + "DATA.BIN -\"AB\" /L\x1b[2J\n1\n", false},
      {"1\n3\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fuzz::IsTypedLineHitList(c.transcript, front), c.accepted)
        << c.transcript.substr(front.size() < c.transcript.size() ? front.size() - 40 : 0);
  }
}

}  // namespace
}  // namespace vorn::test
