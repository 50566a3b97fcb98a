// Whole runs whose names repeat a missing directory, climb with "..", or pass through symbolic
// links: each component is reached through the directory before it, as the kernel reaches it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
      {"SUB\\DATA.BIN\\..\\..\\SUB\\DATA.BIN", "+SUB\\DATA.BIN", "-\"ABC\"", "/A"},
      {"SUB\\DATA.BIN\\.", "+SUB\\DATA.BIN", "-\"ABC\"", "/A"},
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

// Names on the real program, as a user types them at a shell: ".." through a symbolic link is
// the parent of the link's target, ".." at the root is the root, and a working directory of any
// length serves relative names.

// What must not change in a file the run only reads.
struct FileState {
  std::string bytes;
  mode_t mode = 0;
  timespec modified{};
  timespec changed{};
};

FileState StateOf(int directory, const std::string& name) {
  FileState state;
  struct stat info {};
  if (fstatat(directory, name.c_str(), &info, 0) != 0) return state;
  state.mode = info.st_mode;
  state.modified = info.st_mtim;
  state.changed = info.st_ctim;
  const int fd = openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC);
  char buffer[4096];
  for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) {
    state.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (fd >= 0) close(fd);
  return state;
}

bool operator==(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
bool operator==(const FileState& a, const FileState& b) {
  return a.bytes == b.bytes && a.mode == b.mode && a.modified == b.modified &&
         a.changed == b.changed;
}

// a/ holds data.bin without the mark and link -> ../b/real; b/ holds data.bin with it. The
// program run in a/ with "link/../" names must read and write in b/, as cat and every other
// program do.
TEST(NamesOfTheProgram, DotDotAfterASymbolicLinkIsItsTargetsParent) {
  for (const char* direction : {"/-R", "/R"}) {
    TempDrive drive;
    drive.WriteFile("a/data.bin", "no mark here");
    drive.WriteFile("b/data.bin", "xxMARKyy");
    drive.MakeDir("b/real");
    ASSERT_EQ(symlink("../b/real", drive.HostPath("a/link").c_str()), 0);
    const int a = open(drive.HostPath("a").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int b = open(drive.HostPath("b").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const FileState before = StateOf(b, "data.bin");
    EXPECT_EQ(RunProgramIn(a, {"link/../data.bin", "+link/../out.bin", "-\"MARK\"", direction}), 0)
        << direction;
    EXPECT_EQ(StateOf(b, "out.bin").bytes, "MARKyy") << direction;
    EXPECT_FALSE(drive.Exists("a/out.bin")) << direction;
    EXPECT_TRUE(StateOf(b, "data.bin") == before) << direction;
    EXPECT_EQ(drive.ReadFile("a/data.bin"), "no mark here");
    close(a);
    close(b);
  }
}

// "/.." is the root, and so is every ".." above it, from whatever directory: the names reach the
// files they spell after the climb.
TEST(NamesOfTheProgram, DotDotAtTheRootIsTheRoot) {
  TempDrive drive;
  drive.WriteFile("b/data.bin", "xxMARKyy");
  const std::string below = drive.Root().substr(1) + "/b/";  // the drive's path without its '/'
  std::string climb;
  for (char c : drive.HostPath("b")) climb += c == '/' ? "../" : "";
  climb += "../../";  // more than there is to climb
  const struct {
    std::string name;
    std::string out;
  } cases[] = {
      {"/../" + below + "data.bin", "+/../../" + below + "out1.bin"},
      {climb + below + "data.bin", "+" + climb + below + "out2.bin"},
  };
  const int b = open(drive.HostPath("b").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const FileState before = StateOf(b, "data.bin");
  for (const auto& c : cases) {
    EXPECT_EQ(RunProgramIn(b, {c.name, c.out, "-\"MARK\""}), 0) << c.name << " " << c.out;
  }
  EXPECT_EQ(StateOf(b, "out1.bin").bytes, "MARKyy");
  EXPECT_EQ(StateOf(b, "out2.bin").bytes, "MARKyy");
  EXPECT_TRUE(StateOf(b, "data.bin") == before);
  close(b);
}

TEST(NamesOfTheProgram, AWorkingDirectoryLongerThanAHostPath) {
  TempDrive drive;
  int deep = -1;
  ASSERT_GT(drive.MakeDeepDirectory(deep).size(), 4096u);
  const int out = openat(deep, "DATA.BIN", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(write(out, "xxMARKyy", 8), 8);
  close(out);
  const FileState before = StateOf(deep, "DATA.BIN");
  EXPECT_EQ(RunProgramIn(deep, {"data.bin", "+out.bin", "-\"MARK\""}), 0);
  EXPECT_EQ(StateOf(deep, "out.bin").bytes, "MARKyy");
  EXPECT_EQ(RunProgramIn(deep, {"data.bin", "+out.bin", "-\"MARK\"", "/R", "/A", "/N2"}), 0);
  EXPECT_EQ(StateOf(deep, "out.bin").bytes, "MARKyyMA");
  EXPECT_TRUE(StateOf(deep, "DATA.BIN") == before);
  close(deep);
}

}  // namespace
}  // namespace vorn::test
