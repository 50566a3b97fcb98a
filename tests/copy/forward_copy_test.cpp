#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "copy_harness.h"
#include "support/faulty_files.h"
#include "support/scripted_console.h"

namespace vorn::test {
namespace {

class ForwardCopyTest : public CopyFixture {
 protected:
  void SetUp() override { MakeSource(10000, 21); }
};

TEST_F(ForwardCopyTest, ProgressRowsOnScreenAndInTheTranscript) {
  CopyOutcome run = RunRequest(drive.Files(), "src.bin dst.bin/C4097/I5");
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_EQ(run.transcript,
            "\n"
            "Da \"SRC.BIN\" [5 *** 4.101]\n"
            "In \"DST.BIN\"\n"
            "Copia in corso di 4.097 bytes ... fatto.  \n"
            "Operazione completata con successo.\n");
  EXPECT_EQ(run.Row(1), "");
  EXPECT_EQ(run.Row(2), "Da \"SRC.BIN\" [5 *** 4.101]");
  EXPECT_EQ(run.Row(3), "In \"DST.BIN\"");
  EXPECT_EQ(run.Row(4), "Copia in corso di 4.097 bytes ... fatto.  ");
  EXPECT_EQ(run.Row(5), "Operazione completata con successo.");
  EXPECT_EQ(run.lastRow, "");
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(5, 4097)));
}

// Esc at the poll after a transfer shows what the row held after its last block: each
// percentage is written before its block, at the column after the progress text, and the blocks of
// the transfer have been written, the last one only as far as the range goes. The two blocks of
// 4097 bytes go in one transfer.
TEST_F(ForwardCopyTest, PercentageBeforeEachBlockAndEscAfterIt) {
  struct Case {
    long poll;
    const char* row;
    std::size_t destinationSize;
  } cases[] = {
      {1, "Copia in corso di 4.097 bytes ... 99%", 4097},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poll);
    CopyOutcome run =
        RunRequest(drive.Files(), "src.bin dst.bin/C4097/I5", KeyScript{"", {{c.poll, 27}}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.Row(4), c.row);
    EXPECT_TRUE(EndsWith(run.transcript, std::string(c.row) + "\n" + std::string(kText12)))
        << run.transcript;
    EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(5, c.destinationSize)));
  }
}

TEST_F(ForwardCopyTest, RangeEdges) {
  struct Case {
    const char* request;
    std::size_t first;
    std::size_t count;  // bytes the destination must hold
    const char* progressRow;
  } cases[] = {
      {"src.bin dst.bin/C1/I1", 1, 1, "Copia in corso di 1 bytes ... fatto.  "},
      {"src.bin dst.bin/C4096/I100", 100, 4096, "Copia in corso di 4.096 bytes ... fatto.  "},
      {"src.bin dst.bin/I10000", 10000, 1, "Copia in corso di 1 bytes ... fatto.  "},
      // Bounds given the wrong way round are put in order.
      {"src.bin dst.bin/I20/F10", 10, 11, "Copia in corso di 11 bytes ... fatto.  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    CopyOutcome run = RunRequest(drive.Files(), c.request);
    ASSERT_TRUE(run.completed) << run.transcript;
    EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(c.first, c.count)));
    EXPECT_EQ(run.Row(4), c.progressRow);
  }
}

// The forward copy's call sequence for an append of 5000 bytes: Open source, Seek source, Open
// destination, Lock, Size, Seek, Position, then one Read and one Write of the range's 5000 bytes,
// Unlock; the session's end closes the destination, then the source. Each fault ends the run as the
// engine's table says; a lock the file system cannot give, and a lock that cannot be given back,
// cost the copy nothing.
TEST_F(ForwardCopyTest, FailuresOfEachStep) {
  struct Case {
    InjectedFault fault;
    int exitCode;
    std::string_view tail;  // the transcript's end, or the run-time error line
  } cases[] = {
      {{FileOp::kOpen, 1}, 1, kText14},
      {{FileOp::kSeek, 1}, EIO, "Runtime error 5 at 0003:2004."},
      {{FileOp::kOpen, 2}, 1, kText10},
      {{FileOp::kSize, 1}, 1, kText10},
      {{FileOp::kSeek, 2}, 1, kText10},
      {{FileOp::kPosition, 1}, EIO, "Runtime error 5 at 0003:2005."},
      {{FileOp::kRead, 1}, 1, kText8},
      {{FileOp::kWrite, 1}, 1, kText9},
      {{FileOp::kWrite, 1, 4000}, 1, kText11},
      // One byte of the range that does not fit.
      {{FileOp::kWrite, 1, 4999}, 1, kText11},
      {{FileOp::kLock, 1}, 0, ""},
      {{FileOp::kUnlock, 1}, 0, ""},
      {{FileOp::kClose, 1}, 1, kText15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.fault));
    drive.WriteFile("DST.BIN", "former");
    long applied = 0;
    CopyOutcome run = RunWithFault(drive.Files(), c.fault, "src.bin dst.bin/A/C5000/I3", applied);
    EXPECT_EQ(applied, 1);
    if (c.exitCode == 0) {
      EXPECT_TRUE(run.completed) << run.transcript;
      EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "former" + Slice(3, 5000)));
      continue;
    }
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.exitCode == 1) {
      EXPECT_TRUE(EndsWith(run.transcript, c.tail)) << run.transcript;
      EXPECT_TRUE(run.errorMessage.empty());
    } else {
      EXPECT_EQ(run.errorMessage, c.tail);
    }
    // A failed close comes once the copy is done: what it wrote may not have reached the disk.
    if (c.fault.op != FileOp::kClose) {
      EXPECT_EQ(run.transcript.find("completata"), std::string::npos);
    }
  }
}

// A range that runs past the end of the source: the copy writes what there is, then fails with 8
// rather than report the missing bytes as copied.
TEST_F(ForwardCopyTest, ARangePastTheSourcesEndIsFailure8) {
  struct Case {
    const char* request;
    std::size_t first;
    std::size_t count;  // bytes the destination holds
    const char* progressRow;
  } cases[] = {
      {"src.bin dst.bin/C100/I9990", 9990, 11, "Copia in corso di 100 bytes ... 0%"},
      {"src.bin dst.bin/C5/I20000", 1, 0, "Copia in corso di 5 bytes ... 0%"},
      {"src.bin dst.bin/C6000/I5000", 5000, 5001, "Copia in corso di 6.000 bytes ... 68%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    CopyOutcome run = RunRequest(drive.Files(), c.request);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.Row(4), c.progressRow);
    EXPECT_TRUE(EndsWith(run.transcript, kText8)) << run.transcript;
    EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(c.first, c.count)));
  }
}

TEST_F(ForwardCopyTest, ClosingTheSourceIsNotLookedAt) {
  FaultyFiles faulty(drive.Files());
  faulty.FailCall(FileOp::kClose, 2, EIO);  // the destination is closed first
  CopyOutcome run = RunRequest(faulty, "src.bin dst.bin/C5000/I3");
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(3, 5000)));
}

// Appending whose open reports "no such file" creates the destination: the progress row says so.
// A file that another program put there meanwhile is appended to all the same, never emptied.
TEST_F(ForwardCopyTest, AnAppendThatFindsNoFileCreatesIt) {
  for (bool appeared : {false, true}) {
    SCOPED_TRACE(appeared ? "a file appeared meanwhile" : "no file");
    std::remove(drive.HostPath("DST.BIN").c_str());
    FaultyFiles faulty(drive.Files());
    if (appeared) {
      drive.WriteFile("DST.BIN", "former");
      faulty.FailCall(FileOp::kOpen, 2, ENOENT);
    }
    CopyOutcome run = RunRequest(faulty, "src.bin dst.bin/A/C10/I3");
    ASSERT_TRUE(run.completed) << run.transcript;
    EXPECT_EQ(run.Row(4), "Copia in corso di 10 bytes ... fatto.  ");
    EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), (appeared ? "former" : "") + Slice(3, 10)));
  }
}

// Two blocks of 4096 bytes in one transfer: one read and one write, and nothing else for them.
TEST_F(ForwardCopyTest, OneReadAndOneWritePerTransfer) {
  FaultyFiles faulty(drive.Files());
  CopyOutcome run = RunRequest(faulty, "src.bin dst.bin/C8192/I1");
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_EQ(faulty.Calls(FileOp::kRead), 1);
  EXPECT_EQ(faulty.Calls(FileOp::kWrite), 1);
  EXPECT_EQ(faulty.Calls(FileOp::kSeek), 1);  // the source, once; nothing to cut
  EXPECT_EQ(faulty.Calls(FileOp::kTruncate), 0);
}

// A first byte before the start (only a hexadecimal pattern can give one) cannot be positioned:
// the run-time error stop, before the destination is touched.
TEST_F(ForwardCopyTest, AFirstByteBeforeTheStartStopsTheRun) {
  CopyOutcome run = RunRequest(drive.Files(), "src.bin dst.bin/I$FFFFFFFF/C10");
  EXPECT_EQ(run.exitCode, EINVAL);
  EXPECT_EQ(run.errorMessage, "Runtime error 22 at 0003:2004.");
  EXPECT_FALSE(drive.Exists("DST.BIN"));
}

TEST(CopyFailure, EveryCodeWritesItsLinesAndEndsWithExitCode1) {
  struct Case {
    std::uint8_t code;
    std::string_view text;
  } cases[] = {{8, kText8},   {9, kText9},   {10, kText10}, {11, kText11}, {12, kText12},
               {14, kText14}, {15, kText15}, {16, kText16}, {13, ""},      {0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    std::string transcript;
    std::unique_ptr<Console> console = MakeScriptedConsole({}, transcript);
    console->Write(std::string_view("abc"));
    int exitCode = -1;
    try {
      // By number: the codes are the messages' own numbers.
      CopyFailure(*console, static_cast<CopyFailureCode>(c.code));
    } catch (const ProcessEnd& end) {
      exitCode = end.exitCode;
      EXPECT_TRUE(end.errorMessage.empty());
    }
    console->Flush();
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(transcript, "abc\n" + std::string(c.text));
  }
}

}  // namespace
}  // namespace vorn::test

namespace vorn::test {
namespace {

// A copy to the end of a source whose size could not be learned has no true end: it is refused as
// an unusable source before the destination is touched, as the reverse copy does; with an
// explicit count the size is not needed and the copy completes.
TEST_F(ForwardCopyTest, SourceWithoutAKnownSize) {
  drive.WriteFile("DST.BIN", "former");
  FaultyFiles faulty(drive.Files());
  faulty.FailCall(FileOp::kFindFirst, 1, EIO);
  CopyOutcome run = RunRequest(faulty, "src.bin dst.bin/A/I5");
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.transcript, "\nErrore nell' apertura del file d' origine.\n");
  EXPECT_EQ(drive.ReadFile("DST.BIN"), "former");

  FaultyFiles counted(drive.Files());
  counted.FailCall(FileOp::kFindFirst, 1, EIO);
  CopyOutcome sized = RunRequest(counted, "src.bin dst.bin/A/C10/I5");
  ASSERT_TRUE(sized.completed) << sized.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "former" + Slice(5, 10)));
}

}  // namespace
}  // namespace vorn::test
