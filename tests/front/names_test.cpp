// Whole runs whose names repeat a missing directory, climb with "..", or pass through symbolic
// links: each component is reached through the directory before it, as the kernel reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_run.h"

namespace vorn::test {
namespace {

const std::string kNotFound = Rows({"Non e' stato trovato il file su cui effettuare la ricerca"});

// Creating the outfile's missing directories changes the current directory between look-ups of
// the same component name: each must be looked up again where it now stands.
TEST(NamesInRuns, RepeatedMissingDirectoryNamesAreEachCreated) {
  struct Case {
    std::vector<std::string> parameters;
    const char* created;  // host path of the outfile
    const char* copied;
  };
  const Case cases[] = {
      {{"DATA.BIN", "+NEW\\NEW\\OUT.BIN", "-\"ABC\""}, "NEW/NEW/OUT.BIN", "ABCxx"},
      {{"DATA.BIN", "+NEW\\NEW\\NEW\\OUT.BIN", "-\"ABC\"", "/R"}, "NEW/NEW/NEW/OUT.BIN", "ABCxx"},
      {{"DATA.BIN", "+A\\B\\A\\OUT.BIN", "-\"ABC\"", "/N2"}, "A/B/A/OUT.BIN", "AB"},
      {{"DATA.BIN", "+C:\\X\\X\\OUT.BIN", "-\"ABC\"", "/N1", "/R"}, "X/X/OUT.BIN", "A"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xxABCxx");
    const RunResult run = RunIn(drive, c.parameters);
    EXPECT_EQ(run.exitCode, 0) << Label(c.parameters) << "\n" << run.transcript;
    ASSERT_TRUE(drive.Exists(c.created)) << Label(c.parameters) << "\n" << run.transcript;
    EXPECT_EQ(drive.ReadFile(c.created), c.copied) << Label(c.parameters);
    EXPECT_EQ(drive.ReadFile("DATA.BIN"), "xxABCxx") << Label(c.parameters);
  }
}

// ".." after a file name reaches nothing (the file is no directory), so the searched file is not
// found, whatever the outfile is; it is never the file in front of the "..".
TEST(NamesInRuns, DotDotAfterAFileNameReachesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"SUB\\DATA.BIN\\..", "+SUB\\DATA.BIN", "-\"ABC\""},
      {"SUB\\DATA.BIN\\..", "+SUB\\DATA.BIN", "-\"ABC\"", "/A"},
      {"SUB\\DATA.BIN\\..", "+OUT.BIN", "-\"ABC\""},
  };
  for (const std::vector<std::string>& parameters : cases) {
    TempDrive drive;
    drive.WriteFile("SUB/DATA.BIN", "xxABCxx");
    const RunResult run = RunIn(drive, parameters);
    EXPECT_EQ(run.exitCode, 1) << Label(parameters);
    EXPECT_EQ(run.transcript, "\n" + kNotFound) << Label(parameters);
    EXPECT_EQ(drive.ReadFile("SUB/DATA.BIN"), "xxABCxx") << Label(parameters);
    EXPECT_FALSE(drive.Exists("OUT.BIN")) << Label(parameters);
  }
}

}  // namespace
}  // namespace vorn::test
