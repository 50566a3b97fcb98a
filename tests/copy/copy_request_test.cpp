#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "copy/copy.h"
#include "support/temp_drive.h"

namespace vorn::test {
namespace {

constexpr std::int64_t kSizeOfA = 1234;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(ReadRequestNumber, DecimalHexAndMalformed) {
  struct Case {
    const char* digits;
    std::int64_t value;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"500", 500},
      {"007", 7},
      {"12X", 0},
      {"X12", 0},
      {"-5", 0},  // a sign makes the number malformed
      {"+3", 0},
      {"5 ", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483648LL},  // positions beyond 2 GiB are read whole
      {"9223372036854775807", kMax},
      {"9223372036854775808", 0},
      {"99999999999999999999", 0},
      {"$1F4", 500},
      {"$1f4", 500},
      {"$", 0},
      {"$G", 0},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},  // eight digits are a 32-bit pattern
      {"$80000000", -2147483648LL},
      {"$000000001", 0},  // more than eight digits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadRequestNumber(ShortText(c.digits)), c.value) << '"' << c.digits << '"';
  }
}

class DecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive.WriteFile("A.BIN", std::string(kSizeOfA, 'a'));
    drive.WriteFile("MY-DATA.BIN", std::string(77, 'm'));
  }
  TempDrive drive;
};

// A request and what its decoding must give.
struct DecodeCase {
  const char* request;
  const char* source;
  const char* destination;
  std::int64_t firstByte;
  std::int64_t lastByte;
  bool reverse;
  bool append;
};

void ExpectDecoded(FileLayer& files, const DecodeCase& c) {
  SCOPED_TRACE(c.request);
  const CopyJob job = DecodeCopyRequest(files, ShortText(c.request));
  EXPECT_EQ(job.sourceName, c.source);
  EXPECT_EQ(job.destName, c.destination);
  EXPECT_EQ(job.firstByte, c.firstByte);
  EXPECT_EQ(job.lastByte, c.lastByte);
  EXPECT_EQ(job.reverseCopy, c.reverse);
  EXPECT_EQ(job.appendCopy, c.append);
}

TEST_F(DecodeTest, RequestsGiveNamesRangeAndDirection) {
  const DecodeCase cases[] = {
      {"a.bin b.bin/C100/I500", "A.BIN", "B.BIN", 500, 599, false, false},
      {"a.bin b.bin/R/A/C100/I500", "A.BIN", "B.BIN", 500, 599, true, true},
      {"a.bin b.bin/I500", "A.BIN", "B.BIN", 500, kSizeOfA, false, false},
      {"a.bin b.bin/I20/F10", "A.BIN", "B.BIN", 10, 20, false, false},
      {"a.bin b.bin/R/I20/F10", "A.BIN", "B.BIN", 20, 10, true, false},
      {"a.bin b.bin/C5/F20/I3", "A.BIN", "B.BIN", 3, 20, false, false},
      {"a.bin b.bin/F20/C5/I3", "A.BIN", "B.BIN", 3, 7, false, false},
      {"a.bin b.bin/I", "A.BIN", "B.BIN", 1, kSizeOfA, false, false},
      {"a.bin b.bin/I12X/C4", "A.BIN", "B.BIN", 1, 4, false, false},
      {"a.bin b.bin/C0/I1", "A.BIN", "B.BIN", 1, kSizeOfA, false, false},
      // Runs of blanks give empty items; options may come first and repeat (the last wins).
      {"a.bin    b.bin/I7/I9/C2", "A.BIN", "B.BIN", 9, 10, false, false},
      {"/A/I3 a.bin b.bin/F4", "A.BIN", "B.BIN", 3, 4, false, true},
      // Names are cut at the blank and '/' only: '-' and '+' stay inside them.
      {"C:\\MY-DATA.BIN D.BIN/I1", "C:\\MY-DATA.BIN", "D.BIN", 1, 77, false, false},
      {"a.bin out+1.bin/I2/C3", "A.BIN", "OUT+1.BIN", 2, 4, false, false},
      // A sign in front of a number makes it malformed: it counts as 0.
      {"a.bin b.bin/I-5/C3", "A.BIN", "B.BIN", 1, 3, false, false},
      {"a.bin b.bin/C+3", "A.BIN", "B.BIN", 1, kSizeOfA, false, false},
      // Something that only looks like an option names a file while one is missing.
      {"/X a.bin/I2/F2", "/X", "A.BIN", 2, 2, false, false},
      {"a.bin b.bin /A5 c.bin/I2/F2", "A.BIN", "B.BIN", 2, 2, false, false},
      {"a.bin b.bin/Rx/I2/F2", "A.BIN", "B.BIN", 2, 2, false, false},
      // Accented letters are not folded.
      {"a.bin \xE8.bin/I2/F2", "A.BIN", "\xE8.BIN", 2, 2, false, false},
      // Hexadecimal numbers; positions past 2 GiB; a count that passes the 64-bit range.
      {"a.bin b.bin/I$10/C$10", "A.BIN", "B.BIN", 16, 31, false, false},
      {"a.bin b.bin/I3000000000/C10", "A.BIN", "B.BIN", 3000000000LL, 3000000009LL, false, false},
      {"a.bin b.bin/I9223372036854775807/C9223372036854775807", "A.BIN", "B.BIN", kMax, kMax, false,
       false},
      // Without a source name the size is unknown (-1), and the range is put in order.
      {"/I5", "", "", -1, 5, false, false},
  };
  for (const DecodeCase& c : cases) ExpectDecoded(drive.Files(), c);
}

// A name behind "//" runs whole to the next '/': blanks, tabs, '+' and '-' included. No request
// of names without blanks holds two slashes together, so none of them reads otherwise.
TEST_F(DecodeTest, NamesWrittenWhole) {
  drive.WriteFile("MY DATA.BIN", std::string(55, 'd'));
  const DecodeCase cases[] = {
      {"//my data.bin//out.bin/A/C3/I5", "MY DATA.BIN", "OUT.BIN", 5, 7, false, true},
      {"//my data.bin//out.bin/I5", "MY DATA.BIN", "OUT.BIN", 5, 55, false, false},
      {"// lead.bin//trail.bin /R/I2/F3", " LEAD.BIN", "TRAIL.BIN ", 2, 3, true, false},
      {"//\ttab.bin//case 7\\p 1.bin/I1/C1", "\tTAB.BIN", "CASE 7\\P 1.BIN", 1, 1, false, false},
      {"//a -b +c.bin//d  e.bin/I1/C2", "A -B +C.BIN", "D  E.BIN", 1, 2, false, false},
      {"a.bin//b c.bin/I2/F2", "A.BIN", "B C.BIN", 2, 2, false, false},
      {"//a b//c d//e f/I2/F2", "A B", "C D", 2, 2, false, false},
      // An empty name is no item; what follows it is read as ever.
      {"///I3 a.bin b.bin/F4", "A.BIN", "B.BIN", 3, 4, false, false},
      {"a.bin b.bin/I2//", "A.BIN", "B.BIN", 2, kSizeOfA, false, false},
  };
  for (const DecodeCase& c : cases) ExpectDecoded(drive.Files(), c);
}

// What the front writes is what the engine reads back, whatever the names hold.
TEST_F(DecodeTest, RequestNamesReadBackAsWritten) {
  const struct {
    const char* source;
    const char* destination;
    const char* names;
  } cases[] = {
      {"A.BIN", "B.BIN", "A.BIN B.BIN"},
      {"MY DATA.BIN", "B.BIN", "//MY DATA.BIN//B.BIN"},
      {"A.BIN", "OUT DIR\\P 1.BIN", "//A.BIN//OUT DIR\\P 1.BIN"},
      {" A.BIN", "B.BIN ", "// A.BIN//B.BIN "},
      {"\tA.BIN", "B.BIN", "//\tA.BIN//B.BIN"},
      {"A\tB.BIN", "C-D.BIN", "A\tB.BIN C-D.BIN"},  // items keep a tab inside a name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    const ShortText names = RequestNames(c.source, c.destination);
    EXPECT_EQ(names, c.names);
    for (const char* options : {"/I2/C3", "/R/A/I2/C3"}) {
      const CopyJob job = DecodeCopyRequest(drive.Files(), names + options);
      EXPECT_EQ(job.sourceName, c.source);
      EXPECT_EQ(job.destName, c.destination);
      EXPECT_EQ(job.firstByte, 2);
      EXPECT_EQ(job.lastByte, 4);
    }
  }
}

TEST_F(DecodeTest, ARangeWithoutItsLastByteRunsToTheEnd) {
  const struct {
    const char* request;
    bool toEnd;
  } cases[] = {
      {"a.bin b.bin", true},          {"a.bin b.bin/I500", true},
      {"a.bin b.bin/C0/I1", true},    {"a.bin b.bin/F0/I3", true},
      {"none.bin b.bin/I5", true},    {"a.bin b.bin/C100/I500", false},
      {"a.bin b.bin/I20/F10", false}, {"none.bin b.bin/I5/C3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeCopyRequest(drive.Files(), ShortText(c.request)).toEnd, c.toEnd) << c.request;
  }
}

TEST_F(DecodeTest, SourceSizeIsTakenAtDecoding) {
  EXPECT_EQ(DecodeCopyRequest(drive.Files(), "a.bin b.bin").sourceSize, kSizeOfA);
  EXPECT_EQ(DecodeCopyRequest(drive.Files(), "none.bin b.bin").sourceSize, -1);
  drive.MakeDir("DIR");
  EXPECT_EQ(DecodeCopyRequest(drive.Files(), "dir b.bin").sourceSize, -1);
}

}  // namespace
}  // namespace vorn::test
