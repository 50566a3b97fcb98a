// The files a run's copies share: the source and the destination held open from one copy to the
// next and looked at again by name before each; the destination's lock against other writers;
// the holes of a source range kept as holes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "copy/copy_steps.h"
#include "copy_harness.h"
#include "support/faulty_files.h"

namespace vorn::test {
namespace {

constexpr std::string_view kText16Fatal =
    "Il file su cui cercare e quello di outfile, devono essere diversi\n";

// Requests run one after the other through one session, as a run's hits are, then the session's
// end; the outcome is the first that does not complete.
struct SessionRun {
  bool completed = false;
  int exitCode = -1;
  std::string transcript;
};

SessionRun RunInSession(FileLayer& files, const std::vector<std::string>& requests,
                        const ProtectedFiles& kept,
                        const std::function<void(std::size_t)>& betweenCopies,
                        KeyScript keys = {}) {
  SessionRun run;
  std::unique_ptr<Console> console = MakeScriptedConsole(std::move(keys), run.transcript);
  try {
    CopySession session(files);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (i > 0) betweenCopies(i);
      RunCopyRequest(*console, session, ShortText(requests[i]), kept);
    }
    FinishCopies(*console, session);
    run.completed = true;
  } catch (const ProcessEnd& end) {
    run.exitCode = end.exitCode;
  }
  console->Flush();
  return run;
}

class HeldFilesTest : public CopyFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MakeSource(10000, 31);
    ASSERT_EQ(drive.Files().Identify("SRC.BIN", kept.searched.emplace()), 0);
  }
  bool Reverse() const { return GetParam(); }
  std::string Req(std::size_t first, std::size_t count) const {
    return "src.bin dst.bin/A/C" + std::to_string(count) + "/I" + std::to_string(first) +
           (Reverse() ? "/R" : "");
  }
  std::string Host(const char* name) const { return drive.HostPath(name); }
  ProtectedFiles kept;
};

INSTANTIATE_TEST_SUITE_P(Direction, HeldFilesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Reverse" : "Forward";
                         });

// Three copies open each file once: the names are looked at again before every copy, and the
// held files are closed once, at the session's end.
TEST_P(HeldFilesTest, EachFileIsOpenedOnceForAllCopies) {
  drive.WriteFile("DST.BIN", "former");
  FaultyFiles faulty(drive.Files());
  SessionRun run = RunInSession(faulty, {Req(5, 100), Req(3000, 2500), Req(9000, 1)}, kept,
                                [&](std::size_t) { EXPECT_EQ(faulty.Calls(FileOp::kClose), 0); });
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_EQ(faulty.Calls(FileOp::kOpen) + faulty.Calls(FileOp::kOpenOrCreate), 2);
  EXPECT_EQ(faulty.Calls(FileOp::kClose), 2);
  EXPECT_EQ(faulty.Calls(FileOp::kLock), 3);
  EXPECT_EQ(faulty.Calls(FileOp::kUnlock), 3);
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"),
                        "former" + Slice(5, 100) + Slice(3000, 2500) + Slice(9000, 1)));
}

// What another program does to the names between two copies is what the second copy meets: a
// name that no longer finds its held file has that copy open it afresh, with every check a first
// copy makes.
TEST_P(HeldFilesTest, ANameThatNoLongerFindsItsFileIsOpenedAfresh) {
  struct Case {
    const char* what;
    std::function<void(const TempDrive&)> change;
    bool completes;
    std::string_view tail;          // the transcript's end when the second copy fails
    const char* moved;              // where the first copy's destination went, if anywhere
    std::string destinationBefore;  // what DST.BIN holds when the second copy comes
  };
  const std::string other = PatternBytes(10000, 77);
  const Case cases[] = {
      {"the destination moved away (at a question)",
       [&](const TempDrive& d) {
         rename(d.HostPath("DST.BIN").c_str(), d.HostPath("DST.MOVED").c_str());
       },
       true, "", "DST.MOVED", ""},
      {"another file renamed into the destination's name",
       [&](const TempDrive& d) {
         d.WriteFile("NEW.BIN", "new one");
         rename(d.HostPath("NEW.BIN").c_str(), d.HostPath("DST.BIN").c_str());
       },
       true, "", nullptr, "new one"},
      {"the destination's name now a link to the searched file",
       [&](const TempDrive& d) {
         rename(d.HostPath("DST.BIN").c_str(), d.HostPath("DST.MOVED").c_str());
         symlink(d.HostPath("SRC.BIN").c_str(), d.HostPath("DST.BIN").c_str());
       },
       false, kText16Fatal, "DST.MOVED", ""},
      {"another file renamed over the source",
       [&](const TempDrive& d) {
         d.WriteFile("OTHER.BIN", other);
         rename(d.HostPath("SRC.BIN").c_str(), d.HostPath("SRC.OLD").c_str());
         rename(d.HostPath("OTHER.BIN").c_str(), d.HostPath("SRC.BIN").c_str());
       },
       false, kText8, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDrive d;
    d.WriteFile("SRC.BIN", source);
    ProtectedFiles searched;
    ASSERT_EQ(d.Files().Identify("SRC.BIN", searched.searched.emplace()), 0);
    d.WriteFile("DST.BIN", "former");
    SessionRun run = RunInSession(d.Files(), {Req(5, 3000), Req(7000, 100)}, searched,
                                  [&](std::size_t) { c.change(d); });
    EXPECT_EQ(run.completed, c.completes) << run.transcript;
    const std::string first = "former" + Slice(5, 3000);
    if (c.moved != nullptr) {
      EXPECT_TRUE(SameBytes(d.ReadFile(c.moved), first));
    }
    if (c.completes) {
      EXPECT_TRUE(SameBytes(d.ReadFile("DST.BIN"), c.destinationBefore + Slice(7000, 100)));
      continue;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(EndsWith(run.transcript, c.tail)) << run.transcript;
    EXPECT_TRUE(SameBytes(d.ReadFile("SRC.BIN"), c.tail == kText8 ? other : source));
    // Refused before anything of the second copy is written.
    if (c.tail == kText8) {
      EXPECT_TRUE(SameBytes(d.ReadFile("DST.BIN"), first));
    }
  }
}

// Another writer holds the destination's lock: the copy waits for it, Esc still seen, and then
// writes at the end the file has when the lock comes free, after what the other writer added.
TEST_P(HeldFilesTest, OneWriterAtATime) {
  for (bool esc : {false, true}) {
    SCOPED_TRACE(esc ? "Esc while waiting" : "the lock comes free");
    drive.WriteFile("DST.BIN", "former");
    const int holder = open(Host("DST.BIN").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    FaultyFiles faulty(drive.Files());
    if (!esc) {
      // The other writer finishes while the copy waits: its bytes, then its lock given back.
      faulty.OnCall(FileOp::kLock, 2, [&] {
        ASSERT_EQ(write(holder, "+other", 6), 6);
        ASSERT_EQ(flock(holder, LOCK_UN), 0);
      });
    }
    // Inside one operation of the layer, as a run's hit is: what the layer learned at the open
    // must not stand for the file as the lock finds it.
    CopyOutcome run;
    {
      FileOperation operation(faulty);
      run = RunRequest(faulty, Req(5, 3000), esc ? KeyScript{"", {{1, 27}}} : KeyScript{}, kept);
    }
    close(holder);
    if (esc) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_TRUE(EndsWith(run.transcript, kText12)) << run.transcript;
      EXPECT_EQ(drive.ReadFile("DST.BIN"), "former");
      EXPECT_GE(faulty.Calls(FileOp::kLock), 1);
    } else {
      ASSERT_TRUE(run.completed) << run.transcript;
      EXPECT_EQ(faulty.Calls(FileOp::kLock), 2);
      EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "former+other" + Slice(5, 3000)));
    }
  }
}

// Appending to a destination that is not there yet, while another run creates it and copies into
// it first: the copy creates the name too (the progress row says so, as for any destination it
// had to create), waits for the other's lock and writes after what the other copied, never
// emptying it.
TEST_P(HeldFilesTest, AnAppendThatCreatesTheFileNeverEmptiesWhatAnotherRunPutThere) {
  std::remove(Host("DST.BIN").c_str());
  int holder = -1;
  FaultyFiles faulty(drive.Files());
  // The other run creates the file and takes its lock just after this one found no file.
  faulty.OnCall(FileOp::kOpenOrCreate, 1, [&] {
    holder = open(Host("DST.BIN").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
  });
  faulty.OnCall(FileOp::kLock, 2, [&] {
    ASSERT_EQ(write(holder, "other run's copy", 16), 16);
    ASSERT_EQ(flock(holder, LOCK_UN), 0);
  });
  CopyOutcome run;
  {
    FileOperation operation(faulty);
    run = RunRequest(faulty, Req(5, 3000), {}, kept);
  }
  close(holder);
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_NE(run.transcript.find("Copia in corso di 3.000 bytes ... "), std::string::npos)
      << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "other run's copy" + Slice(5, 3000)));
}

// Two runs without /A that both found the name missing: the one whose copy comes second finds
// the other's bytes there and ends with the message of an existing destination, leaving them as
// they are. The engine alone (no run that looked for the name) still empties the file, as before.
TEST_P(HeldFilesTest, ACopyWithoutAppendNeverWritesAFileAnotherRunMadeMeanwhile) {
  for (const bool foundMissing : {true, false}) {
    SCOPED_TRACE(foundMissing ? "the run found the name missing" : "the engine alone");
    std::remove(Host("DST.BIN").c_str());
    FaultyFiles faulty(drive.Files());
    // The other run creates the name and copies into it just after this one opened it.
    faulty.OnCall(FileOp::kOpenOrCreate, 1, [&] {
      const int other = open(Host("DST.BIN").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(other, 0);
      ASSERT_EQ(write(other, "other run's copy", 16), 16);
      close(other);
    });
    std::string transcript;
    std::unique_ptr<Console> console = MakeScriptedConsole({}, transcript);
    int exitCode = 0;
    try {
      CopySession session(faulty);
      session.destinationsFoundMissing = foundMissing;
      RunCopyRequest(*console, session,
                     ShortText("src.bin dst.bin/C3000/I5" + std::string(Reverse() ? "/R" : "")),
                     kept);
      FinishCopies(*console, session);
    } catch (const ProcessEnd& end) {
      exitCode = end.exitCode;
    }
    console->Flush();
    if (foundMissing) {
      EXPECT_EQ(exitCode, 1);
      EXPECT_TRUE(EndsWith(transcript, "File di destinazione gi\xE0 presente: DST.BIN\n"))
          << transcript;
      EXPECT_EQ(drive.ReadFile("DST.BIN"), "other run's copy");
    } else {
      EXPECT_EQ(exitCode, 0) << transcript;
      EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(5, 3000)));
    }
  }
}

// Bytes a source range's holes occupy on the disk, for the destination's allocation: st_blocks
// counts units of 512 bytes.
std::int64_t AllocatedBytes(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_blocks) * 512;
}

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

class HolesTest : public CopyFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // 64 MiB with three stretches of data, the last one at the very end, holes between them.
  void SetUp() override {
    pieces[0] = PatternBytes(100000, 1);
    pieces[1] = PatternBytes(5000, 2);
    pieces[2] = PatternBytes(70000, 3);
    drive.WriteSparseFile("SRC.BIN", kSize,
                          {{kAt[0], pieces[0]}, {kAt[1], pieces[1]}, {kAt[2], pieces[2]}});
    source = drive.ReadFile("SRC.BIN");
    keepsHoles = AllocatedBytes(drive.HostPath("SRC.BIN")) < 4 * kMiB;
  }
  std::string Req(std::int64_t first, std::int64_t count, bool append) const {
    return "src.bin dst.bin/C" + std::to_string(count) + "/I" + std::to_string(first) +
           (append ? "/A" : "") + (GetParam() ? "/R" : "");
  }
  static constexpr std::int64_t kSize = 64 * kMiB;
  static constexpr std::int64_t kAt[3] = {3 * kMiB + 123, 20 * kMiB, kSize - 70000};
  std::string pieces[3];
  bool keepsHoles = false;
};

INSTANTIATE_TEST_SUITE_P(Direction, HolesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Reverse" : "Forward";
                         });

// Ranges that begin, cross and end in holes are copied byte for byte, and their holes stay holes in
// the destination, which takes little more room on the disk than their data: forwards they are
// passed over, backwards the preparation sets aside the room of the data alone.
TEST_P(HolesTest, RangesAcrossHolesReadBackEqual) {
  struct Case {
    std::int64_t first;  // 1-based
    std::int64_t count;
  } cases[] = {
      {1, kSize},                   // the whole file: a hole first, data last
      {kMiB, 20 * kMiB},            // from a hole through data into the next hole, ending there
      {kAt[0] + 50001, 17 * kMiB},  // from inside data into a hole and the next data
      {kAt[1] + 4097, kAt[2] - kAt[1]},  // the tail of a short stretch, a hole, the last stretch
  };
  for (const Case& c : cases) {
    for (bool append : {false, true}) {
      SCOPED_TRACE(Req(c.first, c.count, append));
      drive.WriteFile("DST.BIN", append ? "former" : "");
      CopyOutcome run = RunRequest(drive.Files(), Req(c.first, c.count, append));
      ASSERT_TRUE(run.completed) << run.transcript;
      const std::string expected =
          (append ? "former" : "") +
          source.substr(static_cast<std::size_t>(c.first - 1), static_cast<std::size_t>(c.count));
      EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), expected));
      if (keepsHoles) {
        // The data of the whole file is 175,000 bytes; each stretch may take a block more at
        // either side.
        EXPECT_LE(AllocatedBytes(drive.HostPath("DST.BIN")), 2 * kMiB);
      }
    }
  }
}

// A disk that fills in the data after a hole stops the copy with 11 at the first byte that does
// not fit, the destination holding the former content and the range up to that byte; the passed
// hole takes no room, so it never is that byte. Backwards the room of the data cannot be set aside
// either: the zeros are prepared in full as where the disk keeps no holes, and the preparation
// fails with 10 at that byte.
TEST_P(HolesTest, AFullDiskAfterAHole) {
  const std::int64_t first = kAt[0] + 1;
  const std::int64_t count = kAt[1] - kAt[0] + 5000;  // the first stretch, a hole, the second
  const std::int64_t stop = kAt[1] - kAt[0] + 1234;   // inside the second stretch
  drive.WriteFile("DST.BIN", "former");
  FaultyFiles faulty(drive.Files());
  faulty.FillAt(6 + stop);
  CopyOutcome run = RunRequest(faulty, Req(first, count, true));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_GE(faulty.Calls(FileOp::kNextData), 2);
  const std::string destination = drive.ReadFile("DST.BIN");
  if (GetParam()) {
    EXPECT_TRUE(EndsWith(run.transcript, kText10)) << run.transcript;
    EXPECT_TRUE(
        SameBytes(destination, "former" + std::string(static_cast<std::size_t>(stop), '\0')));
    return;
  }
  EXPECT_TRUE(EndsWith(run.transcript, kText11)) << run.transcript;
  EXPECT_TRUE(SameBytes(destination, "former" + source.substr(static_cast<std::size_t>(first - 1),
                                                              static_cast<std::size_t>(stop))));
}

// A range that ends in a hole has its size set at the end. Where that cannot be done (a file system
// that writes the zeros and finds the disk full: 11; any other failure: 9), the destination holds
// its former content and a front part of the range, as after any failure. Backwards the size is
// set by the preparation, which then prepares the zeros in full instead: the copy completes.
TEST_P(HolesTest, ASizeThatCannotBeSetAtTheEnd) {
  const std::int64_t first = kMiB;
  const std::int64_t count = 20 * kMiB;  // ends in the hole after the second stretch
  const std::string whole = "former" + source.substr(static_cast<std::size_t>(first - 1),
                                                     static_cast<std::size_t>(count));
  for (const auto& [status, text] : {std::pair{ENOSPC, kText11}, std::pair{EIO, kText9}}) {
    SCOPED_TRACE(status);
    drive.WriteFile("DST.BIN", "former");
    FaultyFiles faulty(drive.Files());
    faulty.FailCall(FileOp::kGrowTo, 1, status);
    CopyOutcome run = RunRequest(faulty, Req(first, count, true));
    const std::string destination = drive.ReadFile("DST.BIN");
    EXPECT_EQ(faulty.FaultsApplied(), 1);
    if (GetParam()) {
      ASSERT_TRUE(run.completed) << run.transcript;
      EXPECT_TRUE(SameBytes(destination, whole));
      continue;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(EndsWith(run.transcript, text)) << run.transcript;
    EXPECT_LT(destination.size(), whole.size());
    EXPECT_TRUE(SameBytes(destination, whole.substr(0, destination.size())));
  }
}

// Where the source cannot tell its holes, every byte is read and written, with the same result.
TEST_P(HolesTest, ASourceThatCannotTellItsHolesIsCopiedWhole) {
  drive.WriteFile("DST.BIN", "");
  FaultyFiles faulty(drive.Files());
  faulty.FailCall(FileOp::kNextData, 1, EINVAL, true);
  CopyOutcome run = RunRequest(faulty, Req(kMiB, 4 * kMiB, false));
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"),
                        source.substr(static_cast<std::size_t>(kMiB - 1), 4 * kMiB)));
  EXPECT_EQ(faulty.Calls(FileOp::kNextHole), 0);
}

}  // namespace
}  // namespace vorn::test
