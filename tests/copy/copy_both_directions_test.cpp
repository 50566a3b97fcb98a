// Behaviour the forward and the reverse copy share, run in both directions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "copy_harness.h"
#include "support/faulty_files.h"
#include "support/scripted_console.h"

namespace vorn::test {
namespace {

constexpr std::size_t kSourceSize = 30000;

class BothDirections : public CopyFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { MakeSource(kSourceSize, 11); }
  bool Reverse() const { return GetParam(); }
  // The request with /R added for the reverse direction.
  std::string Req(const std::string& request) const { return request + (Reverse() ? "/R" : ""); }
  // What the transcript holds before the source line.
  std::string Lead() const {
    return Reverse() ? "\nCreazione del file di Reverse in corso ... fatto.\n" : "\n";
  }
};

INSTANTIATE_TEST_SUITE_P(Direction, BothDirections, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Reverse" : "Forward";
                         });

TEST_P(BothDirections, CreatesTheDestinationWithTheRangeAndReportsIt) {
  drive.WriteFile("DST.BIN", "old content that must go");
  CopyOutcome run = RunRequest(drive.Files(), Req("src.bin dst.bin/C5000/I1234"));
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(1234, 5000)));
  EXPECT_EQ(run.transcript, Lead() +
                                "Da \"SRC.BIN\" [1.234 *** 6.233]\n"
                                "In \"DST.BIN\"\n"
                                "Copia in corso di 5.000 bytes ... fatto.  \n" +
                                std::string(kDone));
}

TEST_P(BothDirections, AppendKeepsTheFormerContentInFront) {
  drive.WriteFile("DST.BIN", "former");
  CopyOutcome run = RunRequest(drive.Files(), Req("src.bin dst.bin/A/C3000/I7"));
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "former" + Slice(7, 3000)));
  EXPECT_NE(run.transcript.find("Copia in corso di 3.000 bytes in coda ... fatto.  \n"),
            std::string::npos)
      << run.transcript;
}

TEST_P(BothDirections, AppendingToAMissingDestinationCreatesIt) {
  CopyOutcome run = RunRequest(drive.Files(), Req("src.bin new.bin/A/C10/I1"));
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("NEW.BIN"), Slice(1, 10)));
  EXPECT_NE(run.transcript.find("Copia in corso di 10 bytes ... fatto.  \n"), std::string::npos)
      << run.transcript;
}

TEST_P(BothDirections, MissingDirectoriesOfTheDestinationAreCreated) {
  for (const char* request :
       {"src.bin new\\sub\\dst.bin/C100/I3", "src.bin c:\\n2\\dst.bin/A/C100/I3"}) {
    SCOPED_TRACE(request);
    CopyOutcome run = RunRequest(drive.Files(), Req(request));
    ASSERT_TRUE(run.completed) << run.transcript;
  }
  EXPECT_TRUE(SameBytes(drive.ReadFile("NEW/SUB/DST.BIN"), Slice(3, 100)));
  EXPECT_TRUE(SameBytes(drive.ReadFile("N2/DST.BIN"), Slice(3, 100)));
}

// The property both directions promise: for any range inside the source, the destination holds
// exactly the source bytes of the range, after any former content when appending.
TEST_P(BothDirections, EveryRangeGivesExactlyItsBytes) {
  std::mt19937 random(20240601);
  std::vector<std::size_t> lengths = {1, 700, 2047, 2048, 2049, 4095, 4096, 4097, 6144, 10000};
  for (int i = 0; i < 12; ++i) lengths.push_back(1 + random() % 20000);
  for (std::size_t length : lengths) {
    for (bool append : {false, true}) {
      std::size_t first = 1 + random() % (kSourceSize - length + 1);
      std::string former = append ? PatternBytes(random() % 5000, 3) : "";
      std::string request = "src.bin dst.bin/C" + std::to_string(length) + "/I" +
                            std::to_string(first) + (append ? "/A" : "");
      SCOPED_TRACE(request);
      drive.WriteFile("DST.BIN", append ? former : "stale bytes");
      CopyOutcome run = RunRequest(drive.Files(), Req(request));
      ASSERT_TRUE(run.completed) << run.transcript;
      EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), former + Slice(first, length)));
    }
  }
}

TEST_P(BothDirections, AMissingSourceIsFailure14) {
  CopyOutcome run = RunRequest(drive.Files(), Req("none.bin dst.bin/C10/I1"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(EndsWith(run.transcript, std::string("\n") + std::string(kText14))) << run.transcript;
  // The reverse copy too reports it before its preparation touches the destination.
  EXPECT_FALSE(drive.Exists("DST.BIN"));
}

// When the decoding cannot learn the source's size, a copy to the end of the source cannot be
// made; the run ends with a failure, never with a wrong range reported as a success.
TEST_P(BothDirections, AnUnknownSourceSizeNeverGivesAWrongRange) {
  FaultyFiles faulty(drive.Files());
  faulty.FailCall(FileOp::kFindFirst, 1, EIO);
  drive.WriteFile("DST.BIN", "former");
  CopyOutcome run = RunRequest(faulty, Req("src.bin dst.bin/A/I29000"));
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.transcript.find("completata"), std::string::npos);
  EXPECT_EQ(drive.ReadFile("DST.BIN"), "former");
}

TEST_P(BothDirections, ADestinationThatCannotBeCreatedIsFailure10) {
  drive.MakeDir("ADIR");
  for (const char* destination : {"d:\\out.bin", "src.bin\\out.bin", "adir", "c:\\con\\out.bin"}) {
    SCOPED_TRACE(destination);
    CopyOutcome run =
        RunRequest(drive.Files(), Req(std::string("src.bin ") + destination + "/C10/I1"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(EndsWith(run.transcript, std::string("\n") + std::string(kText10)))
        << run.transcript;
  }
  EXPECT_TRUE(SameBytes(drive.ReadFile("SRC.BIN"), source));
}

// An existing destination that cannot be opened for appending is never emptied.
TEST_P(BothDirections, AnUnopenableDestinationIsKeptWhenAppending) {
  drive.WriteFile("DST.BIN", "keep me");
  chmod(drive.HostPath("DST.BIN").c_str(), 0444);
  CopyOutcome run = RunRequest(drive.Files(), Req("src.bin dst.bin/A/C10/I1"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(EndsWith(run.transcript, kText10)) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "keep me"));

  // Any refusal other than "no such file" counts, not only a read-only file.
  chmod(drive.HostPath("DST.BIN").c_str(), 0644);
  FaultyFiles faulty(drive.Files());
  faulty.FailCall(FileOp::kOpen, Reverse() ? 1 : 2, EIO);  // the destination's open
  run = RunRequest(faulty, Req("src.bin dst.bin/A/C10/I1"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(EndsWith(run.transcript, kText10)) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), "keep me"));
  EXPECT_EQ(faulty.Calls(FileOp::kOpenOrCreate), 0);
}

// The source is only read: a read-only source is copied and keeps its permission bits, whether
// the copy completes or not.
TEST_P(BothDirections, AReadOnlySourceIsCopiedAndStaysReadOnly) {
  const std::string sourcePath = drive.HostPath("SRC.BIN");
  chmod(sourcePath.c_str(), 0444);
  FaultyFiles faulty(drive.Files());
  CopyOutcome run = RunRequest(faulty, Req("src.bin dst.bin/C5000/I2"));
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(2, 5000)));

  run = RunRequest(faulty, Req("src.bin dst.bin/C5000/I2"), KeyScript{"", {{1, 27}}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(EndsWith(run.transcript, kText12)) << run.transcript;

  struct stat info;
  ASSERT_EQ(stat(sourcePath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
}

TEST_P(BothDirections, NamesWithMinusAndPlusArriveWhole) {
  drive.WriteFile("MY-DATA.BIN", "0123456789");
  CopyOutcome run = RunRequest(drive.Files(), Req("c:\\my-data.bin out+1.bin/C4/I3"));
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("OUT+1.BIN"), "2345"));
  EXPECT_NE(run.transcript.find("Da \"C:\\MY-DATA.BIN\" [3 *** 6]\nIn \"OUT+1.BIN\"\n"),
            std::string::npos)
      << run.transcript;
}

TEST_P(BothDirections, KeysOtherThanEscAreConsumed) {
  // An extended key is taken with both its halves: a second half of 27 is no Esc.
  KeyScript keys{"", {{1, 'x'}, {2, 0}, {2, 27}, {3, 13}}};
  CopyOutcome run = RunRequest(drive.Files(), Req("src.bin dst.bin/C10000/I1"), keys);
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), Slice(1, 10000)));
}

TEST_P(BothDirections, LongNamesAreShortenedInTheHeader) {
  drive.WriteFile("DIRNUM01/DIRNUM02/DIRNUM03/DIRNUM04/DIRNUM05/DIRNUM06/DIRNUM07/S.BIN", "abcdef");
  CopyOutcome run = RunRequest(
      drive.Files(),
      Req("c:\\dirnum01\\dirnum02\\dirnum03\\dirnum04\\dirnum05\\dirnum06\\dirnum07\\s.bin "
          "dst.bin/C2/I2"));
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_NE(
      run.transcript.find(
          "Da \"C:\\...\\DIRNUM03\\DIRNUM04\\DIRNUM05\\DIRNUM06\\DIRNUM07\\S.BIN\" [2 *** 3]"),
      std::string::npos)
      << run.transcript;
}

// Every operation of a run, failing in turn: the run either completes with the right bytes (a
// failure the engine need not look at) or ends with a copy failure or the run-time error stop,
// never with "completata" after a wrong result. The source is never touched. Whatever fails, the
// destination holds its former content and then a front part of the range (backwards: zeros
// filled from the back), never a byte more.
TEST_P(BothDirections, EveryFaultPointEndsCleanlyOrCompletesCorrectly) {
  for (bool append : {false, true}) {
    std::string request = Req(std::string("src.bin dst.bin/C5000/I3") + (append ? "/A" : ""));
    SCOPED_TRACE(request);
    std::string expected = (append ? std::string("former") : std::string()) + Slice(3, 5000);
    FaultyFiles faulty(drive.Files());
    drive.WriteFile("DST.BIN", "former");
    ASSERT_TRUE(RunRequest(faulty, request).completed);
    std::map<FileOp, long> cleanCalls;
    for (FileOp op : kFallibleFileOps) cleanCalls[op] = faulty.Calls(op);
    for (FileOp op : kFallibleFileOps) {
      const long calls = cleanCalls[op];
      const bool transfer = op == FileOp::kWrite || op == FileOp::kRead;
      for (long nth = 1; nth <= calls * (transfer ? 2 : 1); ++nth) {
        SCOPED_TRACE(std::string(FileOpName(op)) + " #" + std::to_string(nth));
        faulty.ClearFaults();
        faulty.ResetCounts();
        // For Read and Write, the second half of the round moves 7 bytes instead of failing.
        if (nth > calls && op == FileOp::kWrite) {
          faulty.ShortWrite(nth - calls, 7);
        } else if (nth > calls) {
          faulty.ShortRead(nth - calls, 7);
        } else {
          faulty.FailCall(op, nth, EIO);
        }
        drive.WriteFile("DST.BIN", "former");
        CopyOutcome run = RunRequest(faulty, request);
        EXPECT_EQ(faulty.FaultsApplied(), 1);
        if (run.completed) {
          EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), expected));
        } else if (run.errorMessage.empty()) {
          EXPECT_EQ(run.exitCode, 1);
          // The files are closed once the copy is done, and a close that fails is reported then:
          // the bytes are all there, though they may not have reached the disk.
          if (op == FileOp::kClose) {
            EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), expected));
          } else {
            EXPECT_EQ(run.transcript.find("completata"), std::string::npos);
          }
        } else {
          EXPECT_EQ(run.exitCode, EIO);
          EXPECT_EQ(run.errorMessage.rfind("Runtime error 5 at 0003:", 0), 0u) << run.errorMessage;
        }
        EXPECT_TRUE(SameBytes(drive.ReadFile("SRC.BIN"), source));
        const std::string destination = drive.ReadFile("DST.BIN");
        if (!append && destination == "former") continue;  // failed before it was emptied
        const std::string former = append ? "former" : "";
        ASSERT_GE(destination.size(), former.size());
        ASSERT_LE(destination.size(), expected.size());
        EXPECT_EQ(destination.substr(0, former.size()), former);
        const std::string region = destination.substr(former.size());
        const std::string range = Slice(3, 5000);
        if (!GetParam()) {
          EXPECT_EQ(region, range.substr(0, region.size()));
        } else {
          // Zeros as far as they were prepared; once all are there, the range's own bytes in
          // place of some of them, never a byte out of its place.
          const bool prepared = region.size() == range.size();
          for (std::size_t at = 0; at < region.size(); ++at) {
            if (region[at] != '\0') {
              ASSERT_TRUE(prepared && region[at] == range[at]) << "offset " << at;
            }
          }
        }
      }
    }
  }
}

// A file of several GiB: positions past 4 GiB are read, shown and copied, to the end by default.
TEST_P(BothDirections, CopiesFromPastFourGibToTheEnd) {
  constexpr std::int64_t kBig = 5LL << 30;
  const std::string tail = PatternBytes(5000, 5);
  drive.WriteFile("BIG.BIN", "");
  {
    const std::string path = drive.HostPath("BIG.BIN");
    ASSERT_EQ(truncate(path.c_str(), kBig - static_cast<std::int64_t>(tail.size())), 0);
    FILE* file = fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(tail.data(), 1, tail.size(), file), tail.size());
    fclose(file);
  }
  const std::int64_t first = kBig - 4999;
  CopyOutcome run = RunRequest(drive.Files(), Req("big.bin dst.bin/I" + std::to_string(first)));
  ASSERT_TRUE(run.completed) << run.transcript;
  EXPECT_TRUE(SameBytes(drive.ReadFile("DST.BIN"), tail));
  EXPECT_NE(run.transcript.find("Da \"BIG.BIN\" [5.368.704.121 *** 5.368.709.120]\n"),
            std::string::npos)
      << run.transcript;
  EXPECT_NE(run.transcript.find("Copia in corso di 5.000 bytes ... fatto.  \n"), std::string::npos);
}

}  // namespace
}  // namespace vorn::test
