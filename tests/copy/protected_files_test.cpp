// What a copy writes into and reads from: never a protected file (the searched file, the infile)
// under any name, and only the file the search holds open as its source; a source that ends before
// the range is a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "copy/copy_steps.h"
#include "copy_harness.h"
#include "support/faulty_files.h"

namespace vorn::test {
namespace {

constexpr std::string_view kText16Fatal =
    "Il file su cui cercare e quello di outfile, devono essere diversi\n";

// Bytes, permission bits and modification time: what a file that must stay as it was keeps.
struct FileState {
  std::string bytes;
  mode_t mode = 0;
  timespec modified{};
  friend bool operator==(const FileState& a, const FileState& b) {
    return a.bytes == b.bytes && a.mode == b.mode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

FileState StateOf(const TempDrive& drive, std::string_view name) {
  FileState state;
  state.bytes = drive.ReadFile(name);
  struct stat info {};
  if (stat(drive.HostPath(name).c_str(), &info) == 0) {
    state.mode = info.st_mode;
    state.modified = info.st_mtim;
  }
  return state;
}

class ProtectedFilesTest : public CopyFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MakeSource(10000, 5);
    drive.WriteFile("KEY.BIN", "ABC");
    drive.WriteFile("OTHER.BIN", PatternBytes(10000, 6));
    symlink(drive.HostPath("SRC.BIN").c_str(), drive.HostPath("SRCLINK.BIN").c_str());
    symlink(drive.HostPath("KEY.BIN").c_str(), drive.HostPath("KEYLINK.BIN").c_str());
    link(drive.HostPath("SRC.BIN").c_str(), drive.HostPath("HARD.BIN").c_str());
    kept.searched = IdentityOf("SRC.BIN");
    kept.infile = IdentityOf("KEY.BIN");
  }
  FileIdentity IdentityOf(const char* name) {
    FileIdentity identity;
    EXPECT_EQ(drive.Files().Identify(name, identity), 0) << name;
    return identity;
  }
  std::string Req(const std::string& request) const { return request + (GetParam() ? "/R" : ""); }
  ProtectedFiles kept;
};

INSTANTIATE_TEST_SUITE_P(Direction, ProtectedFilesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Reverse" : "Forward";
                         });

// A destination that reaches a protected file under another name: fatal error 16, nothing of it
// changed, with and without /A.
TEST_P(ProtectedFilesTest, ADestinationThatIsAProtectedFileIsRefused) {
  const FileState source = StateOf(drive, "SRC.BIN");
  const FileState key = StateOf(drive, "KEY.BIN");
  for (const char* destination : {"srclink.bin", "hard.bin", "keylink.bin", "key.bin"}) {
    for (const char* append : {"", "/A"}) {
      const std::string request = Req(std::string("src.bin ") + destination + append + "/C10/I5");
      SCOPED_TRACE(request);
      CopyOutcome run = RunRequest(drive.Files(), request, {}, kept);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_TRUE(EndsWith(run.transcript, "\n" + std::string(kText16Fatal))) << run.transcript;
      EXPECT_TRUE(StateOf(drive, "SRC.BIN") == source);
      EXPECT_TRUE(StateOf(drive, "KEY.BIN") == key);
    }
  }
}

// A source name that now reaches another file than the one searched (renamed over, a link
// swapped): failure 8, before the destination is touched.
TEST_P(ProtectedFilesTest, ASourceThatIsNotTheSearchedFileIsFailure8) {
  kept.searched = IdentityOf("OTHER.BIN");
  for (const char* append : {"", "/A"}) {
    const std::string request = Req(std::string("src.bin dst.bin") + append + "/C10/I5");
    SCOPED_TRACE(request);
    drive.WriteFile("DST.BIN", "former");
    CopyOutcome run = RunRequest(drive.Files(), request, {}, kept);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.transcript, "\n" + std::string(kText8));
    EXPECT_EQ(drive.ReadFile("DST.BIN"), "former");
  }
}

// The searched file itself as the source, under another name, is copied as usual.
TEST_P(ProtectedFilesTest, TheSearchedFileUnderAnotherNameIsCopied) {
  CopyOutcome run = RunRequest(drive.Files(), Req("srclink.bin dst.bin/C3000/I5"), {}, kept);
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(5, 3000)));
}

// What cannot be identified cannot be told apart from a protected file: the source is failure 8,
// the destination fatal error 16, and the destination's former content stays.
TEST_P(ProtectedFilesTest, AnOpenFileThatCannotBeIdentified) {
  struct Case {
    long call;  // which IdentifyOpen fails: the source's and the destination's come in this order
    std::string_view text;
  };
  // Forwards the source is opened first; backwards the destination is prepared first.
  const Case cases[] = {{1, GetParam() ? kText16Fatal : kText8},
                        {2, GetParam() ? kText8 : kText16Fatal}};
  for (const Case& c : cases) {
    for (const char* append : {"", "/A"}) {
      const std::string request = Req(std::string("src.bin dst.bin") + append + "/C10/I5");
      SCOPED_TRACE(request + " IdentifyOpen #" + std::to_string(c.call));
      drive.WriteFile("DST.BIN", "former");
      FaultyFiles faulty(drive.Files());
      faulty.FailCall(FileOp::kIdentifyOpen, c.call, EIO);
      CopyOutcome run = RunRequest(faulty, request, {}, kept);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_TRUE(EndsWith(run.transcript, c.text)) << run.transcript;
      // Backwards, a source refused after the preparation leaves the prepared zeros behind.
      if (!GetParam() || c.text == kText16Fatal) {
        EXPECT_EQ(drive.ReadFile("DST.BIN"), "former");
      }
    }
  }
}

// A file renamed into a backward copy's name while its destination is prepared (a link to the
// searched file, or any other file) is never written: the copy fills the file it prepared, through
// the descriptor it prepared it with, and completes there.
TEST(ProtectedFilesReverse, AFileRenamedIntoTheNameDuringThePreparationIsNeverWritten) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link to the searched file" : "another file");
    TempDrive drive;
    const std::string source = PatternBytes(5000, 8);
    drive.WriteFile("SRC.BIN", source);
    drive.WriteFile("VICTIM.BIN", "victim's own bytes");
    ProtectedFiles kept;
    FileIdentity searched;
    ASSERT_EQ(drive.Files().Identify("SRC.BIN", searched), 0);
    kept.searched = searched;
    FaultyFiles faulty(drive.Files());
    // The zeros' space is reserved in one call, the preparation's only change to the file.
    faulty.OnCall(FileOp::kAllocate, 1, [&] {
      const std::string name = drive.HostPath("DST.BIN");
      rename(name.c_str(), drive.HostPath("DST.MOVED").c_str());
      if (link) {
        symlink(drive.HostPath("SRC.BIN").c_str(), name.c_str());
      } else {
        rename(drive.HostPath("VICTIM.BIN").c_str(), name.c_str());
      }
    });
    CopyOutcome run = RunRequest(faulty, "src.bin dst.bin/C3000/I5/R", {}, kept);
    ASSERT_EQ(faulty.Calls(FileOp::kAllocate), 1);
    EXPECT_TRUE(run.completed) << run.transcript;
    EXPECT_EQ(drive.ReadFile("SRC.BIN"), source);
    EXPECT_EQ(drive.ReadFile("DST.BIN"), link ? source : "victim's own bytes");
    EXPECT_TRUE(SameBytes(drive.ReadFile("DST.MOVED"), source.substr(4, 3000)));
  }
}

// A forward read that brings less than the range still needs, and less than a block: the source
// ended before the range. What came is written; then failure 8, never a completed copy. The
// range takes two transfers.
TEST(ForwardCopySourceEnds, AShortReadIsFailure8AndKeepsWhatCame) {
  constexpr std::size_t kT = kCopyTransferSize;
  struct Case {
    long read;
    std::int64_t shortTo;
    std::size_t kept;  // bytes of the range in the destination afterwards
  } cases[] = {{1, 0, 0}, {1, 1000, 1000}, {2, 903, kT + 903}, {2, 0, kT}};
  TempDrive drive;
  const std::string source = PatternBytes(2 * kT, 9);
  drive.WriteFile("SRC.BIN", source);
  const std::string range = "/C" + std::to_string(kT + 5000) + "/I3";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.read) + " short to " + std::to_string(c.shortTo));
    for (const char* append : {"", "/A"}) {
      drive.WriteFile("DST.BIN", "former");
      FaultyFiles faulty(drive.Files());
      faulty.ShortRead(c.read, c.shortTo);
      CopyOutcome run = RunRequest(faulty, "src.bin dst.bin" + range + append);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_TRUE(EndsWith(run.transcript, kText8)) << run.transcript;
      const std::string front = *append ? "former" : "";
      EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), front + source.substr(2, c.kept)));
    }
  }
}

// The source really cut short on the host while the copy runs (at its second read): failure 8,
// with every byte the source still had in the destination, and nothing after them.
TEST(ForwardCopySourceEnds, ASourceTruncatedDuringTheCopy) {
  constexpr std::size_t kT = kCopyTransferSize;
  TempDrive drive;
  const std::string source = PatternBytes(3 * kT, 10);
  drive.WriteFile("SRC.BIN", source);
  drive.WriteFile("DST.BIN", "former");
  FaultyFiles faulty(drive.Files());
  faulty.OnCall(FileOp::kRead, 2,
                [&] { ASSERT_EQ(truncate(drive.HostPath("SRC.BIN").c_str(), kT + 6000), 0); });
  CopyOutcome run =
      RunRequest(faulty, "src.bin dst.bin/A/C" + std::to_string(2 * kT + 100) + "/I1");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(EndsWith(run.transcript, kText8)) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "former" + source.substr(0, kT + 6000)));
}

}  // namespace
}  // namespace vorn::test
