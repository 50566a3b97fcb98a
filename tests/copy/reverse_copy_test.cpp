#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "copy_harness.h"
#include "support/faulty_files.h"
#include "support/scripted_console.h"

namespace vorn::test {
namespace {

constexpr std::string_view kPreparing = "Creazione del file di Reverse in corso ... ";

class ReverseCopyTest : public CopyFixture {
 protected:
  void SetUp() override { MakeSource(10000, 31); }
};

// Bytes 5 to 10000: 9996 = 4 * 2048 + 1804, four blocks from the back, then the front piece.
TEST_F(ReverseCopyTest, WorkedExampleRows) {
  CopyOutcome run = RunRequest(drive.Files(), "src.bin dst.bin/R/I5/F10000");
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_EQ(run.transcript,
            "\n"
            "Creazione del file di Reverse in corso ... fatto.\n"
            "Da \"SRC.BIN\" [5 *** 10.000]\n"
            "In \"DST.BIN\"\n"
            "Copia in corso di 9.996 bytes ... fatto.  \n"
            "Operazione completata con successo.\n");
  EXPECT_EQ(run.Row(2), "Creazione del file di Reverse in corso ... fatto.");
  EXPECT_EQ(run.Row(3), "Da \"SRC.BIN\" [5 *** 10.000]");
  EXPECT_EQ(run.Row(4), "In \"DST.BIN\"");
  EXPECT_EQ(run.Row(5), "Copia in corso di 9.996 bytes ... fatto.  ");
  EXPECT_EQ(run.Row(6), "Operazione completata con successo.");
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(5, 9996)));
}

// Esc at each of the three polls of the worked example: the five blocks of zeros go in one
// transfer and the four full blocks in one stretch, each followed by a poll, and the front piece
// by one more. The row shows what it showed after the last block before the poll (the preparation
// writes each percentage after its block, at column 44; the copy writes each before its block),
// and the destination holds the zeros and the blocks written so far.
TEST_F(ReverseCopyTest, WorkedExamplePercentagesAndEscInBothPhases) {
  struct Case {
    long poll;
    int row;
    std::string rowText;
    std::size_t zeroBytes;  // size of the destination while only zeros are in it; 0 otherwise
    int blocksCopied;
  } cases[] = {
      // The zeros never reach past the range: 9996 of them, not five whole blocks.
      {1, 2, std::string(kPreparing) + "81%", 9996, 0},
      {2, 5, "Copia in corso di 9.996 bytes ... 62%", 0, 4},
      {3, 5, "Copia in corso di 9.996 bytes ... 62%", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poll);
    CopyOutcome run =
        RunRequest(drive.Files(), "src.bin dst.bin/R/I5/F10000", KeyScript{"", {{c.poll, 27}}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.Row(c.row), c.rowText);
    EXPECT_TRUE(EndsWith(run.transcript, c.rowText + "\n" + std::string(kText12)))
        << run.transcript;
    std::string expected;
    if (c.zeroBytes > 0) {
      expected.assign(c.zeroBytes, '\0');
    } else {
      expected.assign(9996, '\0');
      // Block k holds source positions 10000 - 2048k + 1 to 10000 - 2048(k - 1); the fifth
      // "block" is the front piece, positions 5 to 1808.
      for (int k = 1; k <= c.blocksCopied; ++k) {
        std::size_t first = k <= 4 ? 10000 - 2048 * k + 1 : 5;
        std::size_t count = k <= 4 ? 2048 : 1804;
        expected.replace(first - 5, count, Slice(first, count));
      }
    }
    EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), expected));
  }
}

// The reverse copy's call sequence for an append of 5000 bytes (two full blocks, a front piece
// of 904): preparation Open, Lock, Size, Seek, Allocate of the range's zeros (or, where the disk
// cannot reserve them, one Write of them); then Open source; for the stretch of both full blocks
// Seek source, Read, Seek destination, Write; for the front piece Seek destination, Seek source,
// Read, Write; Unlock; the session's end closes the destination, then the source. The prepared
// file is never closed or opened again in between.
TEST_F(ReverseCopyTest, FailuresOfEachStep) {
  struct Case {
    InjectedFault fault;
    std::string_view text;
  } cases[] = {
      {{FileOp::kOpen, 1}, kText10},       {{FileOp::kSize, 1}, kText10},
      {{FileOp::kSeek, 1}, kText10},       {{FileOp::kOpen, 2}, kText14},
      {{FileOp::kSeek, 2}, kText8},        {{FileOp::kRead, 1}, kText8},
      {{FileOp::kRead, 1, 4095}, kText8},  {{FileOp::kRead, 2, 903}, kText8},
      {{FileOp::kSeek, 3}, kText9},        {{FileOp::kWrite, 1}, kText9},
      {{FileOp::kWrite, 1, 2000}, kText9}, {{FileOp::kSeek, 4}, kText9},
      {{FileOp::kSeek, 5}, kText8},        {{FileOp::kRead, 2}, kText8},
      {{FileOp::kWrite, 2}, kText9},       {{FileOp::kWrite, 2, 900}, kText9},
      {{FileOp::kClose, 1}, kText9},       {{FileOp::kClose, 2}, kText8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.fault));
    drive.WriteFile("DST.BIN", "former");
    long applied = 0;
    CopyOutcome run = RunWithFault(drive.Files(), c.fault, "src.bin dst.bin/R/A/C5000/I3", applied);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(EndsWith(run.transcript, c.text)) << run.transcript;
    // A failed close comes once the copy is done: what it wrote may not have reached the disk.
    if (c.fault.op != FileOp::kClose) {
      EXPECT_EQ(run.transcript.find("completata"), std::string::npos);
    }
  }
}

// Where the disk cannot reserve the zeros, they are written, as many as the range has, and a write
// that fails or falls short of them is failure 10; a reservation refused for any reason costs the
// copy nothing else.
TEST_F(ReverseCopyTest, ZerosWrittenWhereTheirSpaceCannotBeReserved) {
  struct Case {
    long write;
    std::int64_t shortTo;  // -1: the write fails
    bool completes;
  } cases[] = {{1, -1, false}, {1, 4999, false}, {1, 2048, false}, {1, 5000, true}, {99, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.write) + " " + std::to_string(c.shortTo));
    drive.WriteFile("DST.BIN", "former");
    FaultyFiles faulty(drive.Files());
    faulty.FailCall(FileOp::kAllocate, 1, EOPNOTSUPP);
    if (c.shortTo >= 0) {
      faulty.ShortWrite(c.write, c.shortTo);
    } else {
      faulty.FailCall(FileOp::kWrite, c.write, EIO);
    }
    CopyOutcome run = RunRequest(faulty, "src.bin dst.bin/R/A/C5000/I3");
    EXPECT_EQ(run.completed, c.completes) << run.transcript;
    if (c.completes) {
      EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "former" + Slice(3, 5000)));
    } else {
      EXPECT_TRUE(EndsWith(run.transcript, kText10)) << run.transcript;
      const std::size_t zeros = c.shortTo < 0 ? 0 : static_cast<std::size_t>(c.shortTo);
      EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "former" + std::string(zeros, '\0')));
    }
  }
}

// A source that cannot be opened is found only after the preparation: the destination keeps its
// former content and the zeros.
TEST_F(ReverseCopyTest, UnopenableSourceLeavesThePreparedZeros) {
  drive.WriteFile("DST.BIN", "former");
  FaultyFiles faulty(drive.Files());
  faulty.FailCall(FileOp::kOpen, 2, EACCES);
  CopyOutcome run = RunRequest(faulty, "src.bin dst.bin/R/A/C5000/I3");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(EndsWith(run.transcript, kText14)) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "former" + std::string(5000, '\0')));
}

// Requests the search never builds: the reverse copy gives what the forward copy of the same
// request gives, and never zeros that stand for no source byte.
TEST_F(ReverseCopyTest, RangesOutsideTheSourceAreTakenAsTheForwardCopyTakesThem) {
  struct Case {
    const char* range;
    std::size_t first;
    std::size_t count;
    const char* header;
    bool complete;  // past the end of the source, both copy what there is and fail with 8
  } cases[] = {
      {"/I20/F10", 10, 11, "[10 *** 20]", true},  // bounds the wrong way round
      {"/C100/I9990", 9990, 11, "[9.990 *** 10.000]", false},
      {"/C5000/I9000", 9000, 1001, "[9.000 *** 10.000]", false},
      {"/C5/I20000", 1, 0, "[20.000 *** 19.999]", false},  // nothing of the range in the source
      {"/I10000", 10000, 1, "[10.000 *** 10.000]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    CopyOutcome forward = RunRequest(drive.Files(), std::string("src.bin f.bin") + c.range);
    CopyOutcome reverse = RunRequest(drive.Files(), std::string("src.bin r.bin/R") + c.range);
    for (const CopyOutcome* run : {&forward, &reverse}) {
      EXPECT_EQ(run->completed, c.complete) << run->transcript;
      EXPECT_EQ(EndsWith(run->transcript, kText8), !c.complete) << run->transcript;
    }
    EXPECT_TRUE(SameBytes(drive.ReadFile("F.BIN"), Slice(c.first, c.count)));
    EXPECT_TRUE(SameBytes(drive.ReadFile("R.BIN"), Slice(c.first, c.count)));
    EXPECT_NE(reverse.transcript.find(c.header), std::string::npos) << reverse.transcript;
  }
  // A first byte before the start counts from the first byte.
  CopyOutcome run = RunRequest(drive.Files(), "src.bin r.bin/R/I$FFFFFFFF/C10");
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("R.BIN"), Slice(1, 8)));
}

TEST_F(ReverseCopyTest, PreparationExtendsByTheRangeAndClearsAppendWithoutAFile) {
  struct Case {
    const char* former;  // nullptr: no destination yet
    bool append;
    std::int64_t length;
  } cases[] = {{nullptr, true, 700},
               {"former", true, 700},
               {"former", false, 2048},
               {nullptr, false, 2049},
               {"former", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.append ? " appended" : " created"));
    if (c.former != nullptr) {
      drive.WriteFile("DST.BIN", c.former);
    } else if (drive.Exists("DST.BIN")) {
      std::remove(drive.HostPath("DST.BIN").c_str());
    }
    CopyJob job;
    job.sourceName = "SRC.BIN";
    job.destName = "DST.BIN";
    job.firstByte = 1;
    job.lastByte = c.length;
    job.appendCopy = c.append;
    job.appendAsked = c.append;
    std::string transcript;
    std::unique_ptr<Console> console = MakeScriptedConsole({}, transcript);
    CopySession session(drive.Files());
    (void)PrepareReverseFile(*console, session, job);
    console->Flush();
    EXPECT_EQ(transcript, "\nCreazione del file di Reverse in corso ... fatto.\n");
    const bool appended = c.append && c.former != nullptr;
    EXPECT_EQ(job.appendCopy, appended);
    EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"),
                          (appended ? std::string(c.former) : std::string()) +
                              std::string(static_cast<std::size_t>(c.length), '\0')));
  }
}

// Blocks of 2048 bytes in transfers of several: the four blocks of zeros reserved at once, the
// three full blocks in one read and one write, then the front piece.
TEST_F(ReverseCopyTest, OneReadAndOneWritePerTransfer) {
  FaultyFiles faulty(drive.Files());
  CopyOutcome run = RunRequest(faulty, "src.bin dst.bin/R/C8192/I1");
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_EQ(faulty.Calls(FileOp::kAllocate), 1);
  EXPECT_EQ(faulty.Calls(FileOp::kWrite), 2);
  EXPECT_EQ(faulty.Calls(FileOp::kRead), 2);
  EXPECT_EQ(faulty.Calls(FileOp::kTruncate), 0);
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(1, 8192)));
}

}  // namespace
}  // namespace vorn::test
