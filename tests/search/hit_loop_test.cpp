// The hits: which are found, in what order and with what numbers, what is shown and asked for
// each, what is copied, and how the run ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "search/search_harness.h"
#include "support/scripted_console.h"
#include "support/temp_drive.h"

namespace vorn::test {
namespace {

const std::string kSeparator(79, '-');

std::vector<std::int64_t> Positions(const SearchRun& run) {
  std::vector<std::int64_t> positions;
  for (std::size_t k = 0; k < run.hits.size(); ++k) {
    EXPECT_EQ(run.hits[k].number, static_cast<std::int64_t>(k + 1));
    positions.push_back(run.hits[k].position);
  }
  return positions;
}

TEST(HitLoop, FindsEveryOccurrenceInSearchOrder) {
  struct Case {
    std::string data, string;
    bool reverse;
    std::int32_t maxHits;
    std::vector<std::int64_t> positions;
  };
  std::string straddle(5000, 'x');
  straddle.replace(2046, 3, "ABC");  // across the first two forward windows
  std::string straddleBack(5000, 'x');
  straddleBack.replace(2952, 3, "ABC");  // the first backward window's first bytes
  straddleBack.replace(905, 3, "ABC");   // across the second and third backward windows
  const std::vector<Case> cases = {
      {"xABCxxABC", "ABC", false, 5, {2, 7}},
      {"xABCxxABC", "ABC", true, 5, {7, 2}},
      {"AAAA", "AA", false, 3, {1, 2, 3}},
      {"AAAA", "AA", true, 3, {3, 2, 1}},
      {"xABCxxABC", "ABC", false, 1, {2}},
      {"xABCxxABC", "ABC", true, 1, {7}},
      {straddle, "ABC", false, 5, {2047}},
      {straddle, "ABC", true, 5, {2047}},
      {straddleBack, "ABC", true, 5, {2953, 906}},
      {straddleBack, "ABC", false, 5, {906, 2953}},
      {"AB?AB", "B?A", false, 5, {2}},  // '?' is an ordinary byte without jolly
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", c.data);
    RunSettings settings = SearchSettings(drive, c.string);
    settings.reverse = c.reverse;
    settings.maxHits = c.maxHits;
    SearchRun run = RunSearchOn(drive, settings);
    SCOPED_TRACE(run.transcript);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Positions(run), c.positions);
  }
}

TEST(HitLoop, ARangeShorterThanTheStringHoldsNoCandidate) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xxABCxx");
  RunSettings settings = SearchSettings(drive, "ABC");
  settings.rangeStart = 2;
  settings.rangeEnd = 4;  // "AB"
  for (bool reverse : {false, true}) {
    settings.reverse = reverse;
    SearchRun run = RunSearchOn(drive, settings);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.hits.empty());
    EXPECT_EQ(run.transcript,
              kSeparator + "\nNessun elemento trovato\nOperazione di ricerca completata\n");
  }
}

TEST(HitLoop, SummaryRows) {
  struct Case {
    std::int32_t maxHits;
    std::string data;
    std::string rows;  // after the last hit's copy
  };
  const std::string done = "Operazione di ricerca completata\n";
  const std::vector<Case> cases = {
      {1, "xxx", kSeparator + "\nNessun elemento trovato\n" + done},
      {1, "xAx", kSeparator + "\n" + done},
      {5, "AxAxA", kSeparator + "\nTrovati meno elementi di quanti indicati\n" + done},
      {3, "AxAxA", kSeparator + "\n" + done},
      {2147483647, "AxAxA", kSeparator + "\n" + done},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", c.data);
    RunSettings settings = SearchSettings(drive, "A");
    settings.maxHits = c.maxHits;
    settings.copyToEnd = false;
    settings.copyLength = 1;
    SearchRun run = RunSearchOn(drive, settings);
    SCOPED_TRACE(run.transcript);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_GE(run.transcript.size(), c.rows.size());
    EXPECT_EQ(run.transcript.substr(run.transcript.size() - c.rows.size()), c.rows);
    EXPECT_EQ(run.copied, std::string(run.hits.size(), 'A'));
  }
}

TEST(HitLoop, HitReportAndWildcardDisplay) {
  TempDrive drive;
  std::string data(1234566, 'x');
  data +=
      "ab\x07"
      "c\xC8";
  drive.WriteFile("DATA.BIN", data);
  RunSettings settings = SearchSettings(drive, "AB??\xC8");
  settings.jolly = true;
  settings.ignoreCase = true;
  SearchRun run = RunSearchOn(drive, settings);
  EXPECT_EQ(run.exitCode, 0);
  const std::string expected =
      kSeparator +
      "\nStringa trovata n\xB0: *** 1    Posizione del byte *** 1.234.567\n"
      "La stringa trovata \xE8: \"AB\x07"
      "C\xC8\"\n"
      "Valori ASCII decimali : 065 066 007 067 200 \n"
      "Valori ASCII esadecimali : 041 042 007 043 C8 \n";
  EXPECT_EQ(run.transcript.substr(0, expected.size()), expected);
  EXPECT_EQ(run.copied,
            "ab\x07"
            "c\xC8");  // the file's bytes, not the folded ones
}

TEST(HitLoop, LongValueRowsBreakBeforeColumn78) {
  TempDrive drive;
  std::string found(30, 'Z');
  drive.WriteFile("DATA.BIN", found);
  RunSettings settings = SearchSettings(drive, std::string(29, 'Z') + "?");
  settings.jolly = true;
  SearchRun run = RunSearchOn(drive, settings);
  // 24 columns of heading, four per value: the 14th value fills the row to column 80 and wraps,
  // so no row break is added before the 15th.
  std::string values;
  for (int k = 0; k < 30; ++k) values += (k == 14 ? "\n090 " : "090 ");
  EXPECT_NE(run.transcript.find("Valori ASCII decimali : " + values.substr(0, values.size() - 1)),
            std::string::npos)
      << run.transcript;
}

TEST(HitLoop, Confirmation) {
  const std::string prompt = "Applicare la copia in questa posizione ? [S,N,esc] ";
  struct Case {
    std::string keys;
    int exitCode;
    std::string copied;
    std::string shown;  // what follows the first prompt
  };
  const std::vector<Case> cases = {
      {"s", 0, "A1", "S\n"},
      {"S", 0, "A1", "S\n"},
      {"n", 0, "", "N\n\n"},
      {"xq\ryn", 0, "", "N\n\n"},
      {std::string("\0s", 2) + "n", 0, "", "N\n\n"},  // an extended key is not an answer
      {std::string("\0S", 2), 0, "A1", "S\n"},        // ... unless its code reads as one
      {"\x1b", 1, "", "\x1b\n"},
      {"", 1, "", "\x1b\n"},  // no key left: as at the end of a pipe
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xA1xA2");
    RunSettings settings = SearchSettings(drive, "A");
    settings.confirm = true;
    settings.copyToEnd = false;
    settings.copyLength = 2;
    KeyScript keys;
    keys.keys = c.keys;
    SearchRun run = RunSearchOn(drive, settings, keys);
    SCOPED_TRACE(run.transcript);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.copied, c.copied);
    std::size_t at = run.transcript.find(prompt);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(run.transcript.substr(at + prompt.size(), c.shown.size()), c.shown);
    EXPECT_EQ(run.transcript.find("Operazione interrotta dall' utente") != std::string::npos,
              c.exitCode == 1);
    // The declined hit was the last one allowed: nothing further is reported.
    EXPECT_EQ(run.hits.size(), 1u);
  }
}

TEST(HitLoop, DeclinedHitsCountAndTheSearchGoesOn) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "A1xA2xA3");
  RunSettings settings = SearchSettings(drive, "A");
  settings.confirm = true;
  settings.maxHits = 3;
  settings.copyToEnd = false;
  settings.copyLength = 2;
  KeyScript keys;
  keys.keys = "nsn";
  SearchRun run = RunSearchOn(drive, settings, keys);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Positions(run), (std::vector<std::int64_t>{1, 4, 7}));
  EXPECT_EQ(run.copied, "A2");
}

TEST(HitLoop, CopyLengthPastTheEndOfTheFileIsError21) {
  for (bool reverse : {false, true}) {
    for (std::int32_t length : {5, 6}) {
      TempDrive drive;
      drive.WriteFile("DATA.BIN", "xxABCxxABCxx");
      RunSettings settings = SearchSettings(drive, "ABC");
      settings.maxHits = 5;
      settings.reverse = reverse;
      settings.rangeEnd = 10;  // the limit is the file's end, not the range's
      settings.copyToEnd = false;
      settings.copyLength = length;
      SearchRun run = RunSearchOn(drive, settings);
      SCOPED_TRACE(run.transcript);
      if (length == 5) {  // the copy at 8 ends exactly at the last byte
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.copied, "ABCxxABCxx");  // the hit at 3 and the hit at 8, in either order
        EXPECT_EQ(run.hits.size(), 2u);
        continue;
      }
      // 3 + 6 - 1 = 8 fits and 8 + 6 - 1 = 13 does not: forwards the first copy is made.
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.copied, reverse ? "" : "ABCxxA");
      ASSERT_FALSE(run.hits.empty());
      EXPECT_EQ(run.hits.back().position, 8);
      EXPECT_NE(run.transcript.find("Copia interrotta.\nL' ultima posizione \xE8 troppo grande per "
                                    "copiare i 6 bytes indicati.\n"),
                std::string::npos);
    }
  }
}

TEST(HitLoop, EscAfterACopyEndsTheRun) {
  // The copy engine polls the keys too, so try the Esc at each poll in turn: every run ends at
  // once, and some Esc is met by the search's own poll after a completed copy.
  bool seenAfterCopy = false;
  for (long poll = 1;; ++poll) {
    ASSERT_LT(poll, 1000);
    TempDrive drive;
    drive.WriteFile("DATA.BIN", "xAxAxA");
    RunSettings settings = SearchSettings(drive, "A");
    settings.maxHits = 3;
    settings.copyToEnd = false;
    settings.copyLength = 1;
    KeyScript keys;
    keys.typeAhead = {{poll, 27}};
    SearchRun run = RunSearchOn(drive, settings, keys);
    SCOPED_TRACE(run.transcript);
    if (run.exitCode == 0) {  // the Esc came after the last poll
      EXPECT_EQ(run.hits.size(), 3u);
      break;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.transcript.find("Operazione di ricerca completata"), std::string::npos);
    const std::string own =
        "Operazione completata con successo.\n\nOperazione interrotta dall' utente\n";
    std::size_t at = run.transcript.find(own);
    if (at != std::string::npos) {
      seenAfterCopy = true;
      EXPECT_EQ(at + own.size(), run.transcript.size());  // nothing after the message
    }
  }
  EXPECT_TRUE(seenAfterCopy);
}

// The drive's layer, with a change made by some other program once the copy of the first hit has
// closed its files.
class ChangedAfterFirstCopy final : public FileLayer {
 public:
  ChangedAfterFirstCopy(FileLayer& inner, int closesPerCopy, std::function<void()> change)
      : inner_(inner), closesLeft_(closesPerCopy), change_(std::move(change)) {}

  void NoteTypedName(std::string_view typed) override { inner_.NoteTypedName(typed); }
  void BeginOperation() override { inner_.BeginOperation(); }
  void EndOperation() override { inner_.EndOperation(); }
  int Open(const ShortText& name, OpenMode mode, FileHandle& handle) override {
    return inner_.Open(name, mode, handle);
  }
  int Create(const ShortText& name, FileHandle& handle) override {
    return inner_.Create(name, handle);
  }
  int Seek(FileHandle h, std::int64_t offset) override { return inner_.Seek(h, offset); }
  int ReadByte(FileHandle h, std::uint8_t& byte) override { return inner_.ReadByte(h, byte); }
  int Read(FileHandle h, void* buffer, std::int64_t count, std::int64_t& moved) override {
    return inner_.Read(h, buffer, count, moved);
  }
  int Write(FileHandle h, const void* buffer, std::int64_t count, std::int64_t& moved) override {
    return inner_.Write(h, buffer, count, moved);
  }
  int Size(FileHandle h, std::int64_t& size) override { return inner_.Size(h, size); }
  int Position(FileHandle h, std::int64_t& position) override {
    return inner_.Position(h, position);
  }
  int Truncate(FileHandle h) override { return inner_.Truncate(h); }
  int Close(FileHandle h) override {
    int status = inner_.Close(h);
    if (--closesLeft_ == 0) change_();
    return status;
  }
  int GetAttributes(const ShortText& name, FileAttributes& attributes) override {
    return inner_.GetAttributes(name, attributes);
  }
  int SetAttributes(const ShortText& name, const FileAttributes& attributes) override {
    return inner_.SetAttributes(name, attributes);
  }
  int FindFirst(const ShortText& name, FoundEntry& entry) override {
    return inner_.FindFirst(name, entry);
  }
  int Identify(const ShortText& name, FileIdentity& identity) override {
    return inner_.Identify(name, identity);
  }
  int FindHostDirectory(std::string_view hostPath) override {
    return inner_.FindHostDirectory(hostPath);
  }
  int CurrentDirectory(ShortText& path) override { return inner_.CurrentDirectory(path); }
  int ChangeDirectory(const ShortText& path) override { return inner_.ChangeDirectory(path); }
  int MakeDirectory(const ShortText& path) override { return inner_.MakeDirectory(path); }

 private:
  FileLayer& inner_;
  int closesLeft_;
  std::function<void()> change_;
};

// Each hit looks its files up afresh: what another program changed on the drive since the last
// copy is what the next one meets.
TEST(HitLoop, EveryHitSeesTheDriveAsItIsNow) {
  struct Case {
    const char* what;
    void (*change)(const TempDrive&);
    int exitCode;
    std::string lower, upper;  // out.bin and OUT.BIN afterwards ("-" for none), hits in order
  };
  const Case cases[] = {
      {"an exact spelling of the output appears beside the folded one",
       [](const TempDrive& d) { d.WriteFile("OUT.BIN", "new:"); }, 0, "old:1", "new:2"},
      {"the output goes", [](const TempDrive& d) { unlink(d.HostPath("out.bin").c_str()); }, 0, "-",
       "2"},
      {"the searched file shrinks",
       [](const TempDrive& d) { truncate(d.HostPath("DATA.BIN").c_str(), 1); }, 1, "old:1", "-"},
  };
  for (bool reverse : {false, true}) {
    for (const Case& c : cases) {
      TempDrive drive;
      drive.WriteFile("DATA.BIN", "xA1xA2");
      drive.WriteFile("out.bin", "old:");
      RunSettings settings = SearchSettings(drive, "A");
      settings.reverse = reverse;
      settings.maxHits = 2;
      settings.copyToEnd = false;
      settings.copyLength = 2;
      // The reverse copy closes the destination once more, after its preparation.
      ChangedAfterFirstCopy files(drive.Files(), reverse ? 3 : 2, [&] { c.change(drive); });
      SearchRun run = RunSearchOn(drive, settings, {}, &files);
      SCOPED_TRACE(std::string(c.what) + (reverse ? " /R\n" : "\n") + run.transcript);
      EXPECT_EQ(run.exitCode, c.exitCode);
      EXPECT_EQ(run.hits.size(), 2u);
      // Hit 1 is A1 forwards and A2 backwards.
      auto expect = [reverse](std::string text) {
        for (char& ch : text) {
          if (reverse && (ch == '1' || ch == '2')) ch = static_cast<char>('1' + '2' - ch);
        }
        std::string bytes;
        for (char ch : text) bytes += ch == '1' ? "A1" : ch == '2' ? "A2" : std::string(1, ch);
        return bytes;
      };
      auto content = [&drive](const char* name) {
        return drive.Exists(name) ? drive.ReadFile(name) : std::string("-");
      };
      EXPECT_EQ(content("out.bin"), expect(c.lower));
      EXPECT_EQ(content("OUT.BIN"), expect(c.upper));
    }
  }
}

TEST(HitLoop, PositionsPastTwoGibibytes) {
  TempDrive drive;
  const std::int64_t size = (std::int64_t{3} << 30) + 10;  // sparse: zeros but for the hits
  drive.WriteFile("DATA.BIN", "");
  const std::string path = drive.HostPath("DATA.BIN");
  ASSERT_EQ(truncate(path.c_str(), size), 0);
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  for (std::int64_t at : {size - 3000, size - 6}) {
    ASSERT_EQ(fseeko(file, at, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("ABC", 1, 3, file), 3u);
  }
  std::fclose(file);
  for (bool reverse : {false, true}) {
    RunSettings settings;
    settings.nomefile = "DATA.BIN";
    settings.outfile = "OUT.BIN";
    settings.searchString = "ABC";
    settings.rangeStart = size - 5000;
    settings.rangeEnd = size;
    settings.maxHits = 5;
    settings.reverse = reverse;
    settings.copyToEnd = false;
    settings.copyLength = 4;
    std::remove(drive.HostPath("OUT.BIN").c_str());
    SearchRun run = RunSearchOn(drive, settings);
    SCOPED_TRACE(run.transcript);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::int64_t> expected = {size - 2999, size - 5};
    if (reverse) std::swap(expected[0], expected[1]);
    EXPECT_EQ(Positions(run), expected);
    EXPECT_NE(run.transcript.find("Posizione del byte *** 3.221.222.483\n"), std::string::npos);
    EXPECT_EQ(run.copied, std::string("ABC\0ABC\0", 8));
  }
}

// The reference: every start position of the range, folded and masked byte by byte.
std::vector<std::int64_t> NaiveHits(const std::string& data, const RunSettings& s) {
  std::vector<std::int64_t> hits;
  const std::int64_t len = static_cast<std::int64_t>(s.searchString.size());
  auto fold = [&](unsigned char b) { return s.ignoreCase && b >= 'a' && b <= 'z' ? b - 32 : b; };
  auto matchesAt = [&](std::int64_t p) {
    for (std::int64_t k = 0; k < len; ++k) {
      unsigned char want = s.searchString.At(k + 1);
      if (s.jolly && want == '?') continue;
      if (fold(static_cast<unsigned char>(data[p + k])) != want) return false;
    }
    return true;
  };
  for (std::int64_t p = s.rangeStart; p + len <= s.rangeEnd; ++p) {
    if (matchesAt(p)) hits.push_back(p + 1);
  }
  if (s.reverse) std::reverse(hits.begin(), hits.end());
  if (hits.size() > static_cast<std::size_t>(s.maxHits)) hits.resize(s.maxHits);
  return hits;
}

TEST(HitLoop, AgreesWithANaiveSearchInEveryMode) {
  std::mt19937 random(20261222);
  const std::vector<std::string> alphabets = {"AB", "ABa?", "Ab?\xE0", "A"};
  for (int round = 0; round < 160; ++round) {
    const std::string& alphabet = alphabets[round % alphabets.size()];
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    std::size_t size = std::uniform_int_distribution<std::size_t>(1, 7000)(random);
    std::string data(size, ' ');
    for (char& c : data) c = alphabet[pick(random)];
    std::size_t len = round % 7 == 0 ? std::uniform_int_distribution<std::size_t>(40, 255)(random)
                                     : std::uniform_int_distribution<std::size_t>(1, 8)(random);
    std::string string(len, ' ');
    for (char& c : string) c = alphabet[pick(random)];
    // Often a string taken from the file itself, so that long strings hit too.
    if (round % 2 == 1 && len <= size) {
      string = data.substr(std::uniform_int_distribution<std::size_t>(0, size - len)(random), len);
      if (round % 4 == 1) string[len / 2] = '?';
    }

    TempDrive drive;
    drive.WriteFile("DATA.BIN", data);
    RunSettings settings = SearchSettings(drive, string);
    settings.reverse = (round & 1) != 0;
    settings.ignoreCase = (round & 2) != 0;
    settings.jolly = (round & 4) != 0 && string.find('?') != std::string::npos;
    if (settings.ignoreCase) {
      for (char& c : string) c = (c >= 'a' && c <= 'z') ? c - 32 : c;
      settings.searchString = ShortText(string);
    }
    if (round % 3 == 0) {
      settings.rangeStart = std::uniform_int_distribution<std::int64_t>(0, size - 1)(random);
      settings.rangeEnd =
          std::uniform_int_distribution<std::int64_t>(settings.rangeStart + 1, size)(random);
    }
    const std::int32_t caps[] = {1, 3, 40, 2147483647};
    settings.maxHits = caps[(round / 8) % 4];
    settings.copyToEnd = false;
    settings.copyLength = 1;
    std::vector<std::int64_t> expected = NaiveHits(data, settings);
    if (expected.size() > 300) continue;  // every hit is copied; keep the run short

    SearchRun run = RunSearchOn(drive, settings);
    SCOPED_TRACE(testing::Message()
                 << "round " << round << " size " << size << " len " << len << " range "
                 << settings.rangeStart << ".." << settings.rangeEnd
                 << (settings.reverse ? " /R" : "") << (settings.ignoreCase ? " /I" : "")
                 << (settings.jolly ? " /J" : "") << " cap " << settings.maxHits);
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(Positions(run), expected);
    std::string copied;
    for (std::int64_t p : expected) copied += data[p - 1];
    ASSERT_EQ(run.copied, copied);
  }
}

// Ranges of many windows, where the windows without a match are scanned in stretches read at
// once: hits planted next to every multiple of 64 KiB (the stretches' edges fall on window
// edges, which lie anywhere) and at random, found as a byte-by-byte search finds them.
TEST(HitLoop, AgreesWithANaiveSearchOverLongRanges) {
  std::mt19937 random(20261223);
  const std::vector<std::string> strings = {"Q", "QzQ", "Q?Q", std::string(255, 'Q')};
  for (int round = 0; round < 16; ++round) {
    const std::size_t size =
        700 * 1024 + std::uniform_int_distribution<std::size_t>(0, 9000)(random);
    std::string data(size, ' ');
    for (char& c : data) c = static_cast<char>('a' + random() % 20);  // never 'q' or 'z'
    std::string string = strings[round % strings.size()];
    std::vector<std::size_t> places;
    for (std::size_t at = 64 * 1024; at < size; at += 64 * 1024) {
      for (int d : {-300, -3, 0, 2, 257}) places.push_back(at + d);
    }
    for (int i = 0; i < 12; ++i) places.push_back(random() % size);
    const std::string planted = string == "Q?Q" ? "QzQ" : string;
    for (std::size_t at : places) {
      if (at + planted.size() <= size) data.replace(at, planted.size(), planted);
    }
    TempDrive drive;
    drive.WriteFile("DATA.BIN", data);
    RunSettings settings = SearchSettings(drive, string);
    settings.reverse = (round & 1) != 0;
    settings.ignoreCase = (round & 2) != 0;
    settings.jolly = string.find('?') != std::string::npos;
    if (settings.ignoreCase) {
      for (char& c : string) c = (c >= 'a' && c <= 'z') ? c - 32 : c;
      settings.searchString = ShortText(string);
    }
    if (round % 3 == 0) {
      settings.rangeStart = std::uniform_int_distribution<std::int64_t>(0, 70000)(random);
      settings.rangeEnd = static_cast<std::int64_t>(size) -
                          std::uniform_int_distribution<std::int64_t>(0, 70000)(random);
    }
    settings.maxHits = 2147483647;
    settings.copyToEnd = false;
    settings.copyLength = 1;
    std::vector<std::int64_t> expected = NaiveHits(data, settings);
    SearchRun run = RunSearchOn(drive, settings);
    SCOPED_TRACE(testing::Message()
                 << "round " << round << " size " << size << " string " << string.size()
                 << " bytes, range " << settings.rangeStart << ".." << settings.rangeEnd
                 << (settings.reverse ? " /R" : "") << (settings.ignoreCase ? " /I" : ""));
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_GT(expected.size(), 20U);
    ASSERT_EQ(Positions(run), expected);
    std::string copied;
    for (std::int64_t p : expected) copied += data[p - 1];
    ASSERT_EQ(run.copied, copied);
  }
}

}  // namespace
}  // namespace vorn::test
