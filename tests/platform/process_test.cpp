// Process services: the parameters as the program sees them, the ways a run ends, and the
// run-time error stop's line.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace vorn {
namespace {

TEST(SplitParameters, SplitsEveryArgumentAtBlanksAndControlBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;  // without the program name
    std::vector<std::string> parameters;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"plain", {"DATA.BIN", "+OUT.BIN"}, {"DATA.BIN", "+OUT.BIN"}},
      {"quoted blank splits", {"-\"A B\""}, {"-\"A", "B\""}},
      {"runs of blanks, tabs and newlines",
       {"  a\t\tb\nc\r\x01"
        "d  "},
       {"a", "b", "c", "d"}},
      {"empty and blank arguments vanish", {"", "   ", "x"}, {"x"}},
      {"0x20 splits, 0x21 and high bytes stay", {"!a b\xe8\x7f"}, {"!a", "b\xe8\x7f"}},
      {"escape and DEL",
       {"a\x1b"
        "b"},
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"vorn"};
    for (const std::string& arg : c.argv) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    EXPECT_EQ(SplitParameters(static_cast<int>(argv.size()) - 1, argv.data()), c.parameters)
        << c.name;
  }
}

ProcessEnd Caught(void (*action)()) {
  try {
    action();
  } catch (const ProcessEnd& end) {
    return end;
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

TEST(ProcessEnd, EndProcessCarriesTheExitCodeAndNoMessage) {
  ProcessEnd end = Caught([] { EndProcess(1); });
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.errorMessage, "");
  EXPECT_EQ(Caught([] { EndProcess(0); }).exitCode, 0);
}

TEST(ProcessEnd, RuntimeErrorStopNamesTheErrnoAndThePlace) {
  struct Case {
    int error;
    std::uint32_t place;
    const char* message;
    int exitCode;
  };
  const Case cases[] = {
      {EPIPE, 0x0005011Au, "Runtime error 32 at 0005:011A.", 32},
      {ENOSPC, 0xABCD00EFu, "Runtime error 28 at ABCD:00EF.", 28},
      {EACCES, 0u, "Runtime error 13 at 0000:0000.", 13},
      {EIO, 0xFFFFFFFFu, "Runtime error 5 at FFFF:FFFF.", 5},
      // a failure must not come out as success
      {0, 0x00010002u, "Runtime error 5 at 0001:0002.", 5},
  };
  for (const Case& c : cases) {
    ProcessEnd end;
    try {
      RuntimeErrorStop(c.error, static_cast<ErrorPlace>(c.place));
    } catch (const ProcessEnd& e) {
      end = e;
    }
    EXPECT_EQ(end.errorMessage, c.message);
    EXPECT_EQ(end.exitCode, c.exitCode) << c.message;
  }
}

// Standard error (and standard output) pointed at files for the length of one call.
std::string ErrorOutput(bool consoleMidRow, bool sameFile) {
  char errName[] = "/tmp/vorn_stderr_XXXXXX";
  char outName[] = "/tmp/vorn_stdout_XXXXXX";
  int err = mkstemp(errName);
  int out = sameFile ? dup(err) : mkstemp(outName);
  fflush(stdout);
  fflush(stderr);
  int savedErr = dup(STDERR_FILENO);
  int savedOut = dup(STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  dup2(out, STDOUT_FILENO);
  WriteErrorMessage("Runtime error 32 at 0005:011A.", consoleMidRow);
  dup2(savedErr, STDERR_FILENO);
  dup2(savedOut, STDOUT_FILENO);
  close(savedErr);
  close(savedOut);
  std::string text(256, '\0');
  ssize_t n = pread(err, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  close(err);
  close(out);
  unlink(errName);
  if (!sameFile) unlink(outName);
  return text;
}

// In a child, since it closes the test's own standard descriptors: every closed one of 0, 1 and
// 2 is /dev/null afterwards, an open one is left as it was, and the run's next file gets a
// number above 2. The child's exit status says which check failed.
int ChildWithClosed(unsigned closedMask) {
  pid_t child = fork();
  if (child == 0) {
    struct stat before[3] = {};
    for (int fd = 0; fd < 3; ++fd) fstat(fd, &before[fd]);
    for (int fd = 0; fd < 3; ++fd) {
      if (closedMask & (1u << fd)) close(fd);
    }
    if (OpenClosedStandardDescriptors() != 0) _exit(10);
    struct stat null {};
    if (stat("/dev/null", &null) != 0) _exit(11);
    for (int fd = 0; fd < 3; ++fd) {
      struct stat now {};
      if (fstat(fd, &now) != 0) _exit(20 + fd);
      const struct stat& wanted = (closedMask & (1u << fd)) ? null : before[fd];
      if (now.st_dev != wanted.st_dev || now.st_ino != wanted.st_ino) _exit(30 + fd);
    }
    const int next = open("/dev/null", O_RDONLY);
    _exit(next > 2 ? 0 : 40);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(RunningShort, OnlyDescriptorsAndMemoryStop) {
  for (int status : {EMFILE, ENFILE, ENOMEM}) {
    EXPECT_TRUE(IsRunningShort(status)) << status;
    ProcessEnd end;
    try {
      StopIfRunningShort(status, ErrorPlace::kSizeByName);
      ADD_FAILURE() << status << " did not stop";
    } catch (ProcessEnd& ended) {
      end = ended;
    }
    EXPECT_EQ(end.exitCode, status);
    EXPECT_EQ(end.errorMessage, "Runtime error " + std::to_string(status) + " at 0006:0001.");
  }
  for (int status : {0, ENOENT, EACCES, EIO, EISDIR, ENAMETOOLONG}) {
    EXPECT_FALSE(IsRunningShort(status)) << status;
    StopIfRunningShort(status, ErrorPlace::kSizeByName);  // returns
  }
}

// The allocators of the sanitizers report a request this large instead of failing it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAllocatorReportsHugeRequests = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kAllocatorReportsHugeRequests = true;
#else
constexpr bool kAllocatorReportsHugeRequests = false;
#endif
#else
constexpr bool kAllocatorReportsHugeRequests = false;
#endif

// A failed allocation is reported at the innermost place alive when it failed, although the
// unwinding gives every place back before the entry catches it.
TEST(AllocationPlace, AFailedAllocationNamesTheInnermostPlace) {
  if (kAllocatorReportsHugeRequests) GTEST_SKIP() << "the sanitizer's allocator would report it";
  EXPECT_EQ(AllocationPlace::Current(), ErrorPlace::kEntryMemory);
  bool caught = false;
  try {
    const AllocationPlace search(ErrorPlace::kSearchMemory);
    {
      const AllocationPlace copy(ErrorPlace::kCopyMemory);
      EXPECT_EQ(AllocationPlace::Current(), ErrorPlace::kCopyMemory);
    }
    EXPECT_EQ(AllocationPlace::Current(), ErrorPlace::kSearchMemory);
    const AllocationPlace copy(ErrorPlace::kCopyMemory);
    void* huge = ::operator new(std::numeric_limits<std::size_t>::max() / 4);
    ::operator delete(huge);
  } catch (const std::bad_alloc&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  EXPECT_EQ(AllocationPlace::Current(), ErrorPlace::kEntryMemory);
  EXPECT_EQ(AllocationPlace::FailedAt(), ErrorPlace::kCopyMemory);
}

TEST(OpenClosedStandardDescriptors, OpensEachClosedOneOnDevNullAndLeavesTheOthers) {
  for (unsigned mask = 0; mask < 8; ++mask) {
    EXPECT_EQ(ChildWithClosed(mask), 0) << "closed: " << mask;
  }
}

TEST(WriteErrorMessage, StartsOnARowOfItsOwnWhereTheConsoleLeftOne) {
  EXPECT_EQ(ErrorOutput(false, true), "Runtime error 32 at 0005:011A.\n");
  EXPECT_EQ(ErrorOutput(true, true), "\nRuntime error 32 at 0005:011A.\n");
  // the console's unfinished row is in another file: no line break is owed here
  EXPECT_EQ(ErrorOutput(true, false), "Runtime error 32 at 0005:011A.\n");
}

}  // namespace
}  // namespace vorn
