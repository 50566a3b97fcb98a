// Every file operation of a run, made to fail in turn. A run is first made without faults, through
// a layer that records which file each call worked on; then, for every call of every kind, the
// run is repeated with that one call failing (and, for every write, with that write cut short).
// Whatever fails, the run must end with exit code 1 after one of its messages (the one that
// belongs to that operation, where the operation is one whose failure has a message of its own),
// or through the run-time error stop with the injected error number, or complete exactly as the
// run without faults; the searched file and the string file stay as they were, and the output
// file keeps its former content in front of whatever was written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "console/console.h"
#include "front/vorn.h"
#include "run_endings.h"
#include "support/faulty_files.h"
#include "support/scripted_console.h"
#include "support/temp_drive.h"

namespace vorn::test {
namespace {

constexpr int kInjectedError = 5;  // EIO

// Records, for every call, its kind and what it worked on: the searched file (its first handle),
// the copy's source (later handles on the same file), the output file (in a backward run, the
// handle of the preparation, which the copy fills), the string file, or a name.
class TracingFiles final : public FileLayer {
 public:
  struct Call {
    FileOp op;
    std::string role;
  };

  TracingFiles(FileLayer& inner, bool reverse, std::string searched, std::string output,
               std::string infile)
      : inner_(inner),
        reverse_(reverse),
        searched_(std::move(searched)),
        output_(std::move(output)),
        infile_(std::move(infile)) {}

  const std::vector<Call>& Calls() const { return calls_; }

  void NoteTypedName(std::string_view typed) override {
    Record(FileOp::kNoteTypedName, "name");
    inner_.NoteTypedName(typed);
  }
  void BeginOperation() override { inner_.BeginOperation(); }
  void EndOperation() override { inner_.EndOperation(); }
  int Open(const ShortText& name, OpenMode mode, FileHandle& handle) override {
    std::string role = RoleOfName(name, true);
    Record(FileOp::kOpen, role);
    int status = inner_.Open(name, mode, handle);
    if (status == 0) Opened(handle, role, "opened");
    return status;
  }
  int OpenOrCreate(const ShortText& name, FileHandle& handle) override {
    std::string role = RoleOfName(name, true);
    Record(FileOp::kOpenOrCreate, role);
    int status = inner_.OpenOrCreate(name, handle);
    if (status == 0) Opened(handle, role, "created");
    return status;
  }
  int Seek(FileHandle h, std::int64_t offset) override {
    // Which positioning of its handle this is, how the handle came, and whether it follows the
    // handle's size: "dest#1:opened:sized", the place where a copy begins.
    Record(FileOp::kSeek, Role(h) + "#" + std::to_string(++seeks_[h.slot]) + ":" + kinds_[h.slot] +
                              (sized_[h.slot] ? ":sized" : ""));
    return inner_.Seek(h, offset);
  }
  int ReadByte(FileHandle h, std::uint8_t& byte) override {
    Record(FileOp::kReadByte, Role(h));
    return inner_.ReadByte(h, byte);
  }
  int Read(FileHandle h, void* buffer, std::int64_t count, std::int64_t& moved) override {
    Record(FileOp::kRead, Role(h));
    return inner_.Read(h, buffer, count, moved);
  }
  int Write(FileHandle h, const void* buffer, std::int64_t count, std::int64_t& moved) override {
    Record(FileOp::kWrite, Role(h));
    return inner_.Write(h, buffer, count, moved);
  }
  int Size(FileHandle h, std::int64_t& size) override {
    Record(FileOp::kSize, Role(h));
    const int status = inner_.Size(h, size);
    sized_[h.slot] = true;
    return status;
  }
  int Position(FileHandle h, std::int64_t& position) override {
    Record(FileOp::kPosition, Role(h));
    return inner_.Position(h, position);
  }
  int Truncate(FileHandle h) override {
    // A handle's first cut, with nothing positioned before it, empties what OpenOrCreate opened.
    const bool emptying = kinds_[h.slot] == "created" && seeks_[h.slot] == 0 && !cut_[h.slot];
    cut_[h.slot] = true;
    Record(FileOp::kTruncate, Role(h) + (emptying ? ":emptying" : ""));
    return inner_.Truncate(h);
  }
  int IdentifyOpen(FileHandle h, FileIdentity& identity) override {
    Record(FileOp::kIdentifyOpen, Role(h));
    return inner_.IdentifyOpen(h, identity);
  }
  int Allocate(FileHandle h, std::int64_t count) override {
    Record(FileOp::kAllocate, Role(h));
    return inner_.Allocate(h, count);
  }
  int Reserve(FileHandle h, std::int64_t count) override {
    Record(FileOp::kReserve, Role(h));
    return inner_.Reserve(h, count);
  }
  int Close(FileHandle h) override {
    Record(FileOp::kClose, Role(h));
    return inner_.Close(h);
  }
  int Lock(FileHandle h, int waitMilliseconds) override {
    Record(FileOp::kLock, Role(h));
    return inner_.Lock(h, waitMilliseconds);
  }
  int Unlock(FileHandle h) override {
    Record(FileOp::kUnlock, Role(h));
    return inner_.Unlock(h);
  }
  int NextData(FileHandle h, std::int64_t from, std::int64_t& at) override {
    Record(FileOp::kNextData, Role(h));
    return inner_.NextData(h, from, at);
  }
  int NextHole(FileHandle h, std::int64_t from, std::int64_t& at) override {
    Record(FileOp::kNextHole, Role(h));
    return inner_.NextHole(h, from, at);
  }
  int GrowTo(FileHandle h, std::int64_t size) override {
    Record(FileOp::kGrowTo, Role(h));
    return inner_.GrowTo(h, size);
  }
  int AppendWrites(FileHandle h, bool appending) override {
    return inner_.AppendWrites(h, appending);
  }
  int FindWrittenData(FileHandle h, std::int64_t from, std::int64_t count, bool& found) override {
    return inner_.FindWrittenData(h, from, count, found);
  }
  int FindFirst(const ShortText& name, FoundEntry& entry) override {
    Record(FileOp::kFindFirst, RoleOfName(name, false));
    return inner_.FindFirst(name, entry);
  }
  int Identify(const ShortText& name, FileIdentity& identity) override {
    Record(FileOp::kIdentify, RoleOfName(name, false));
    return inner_.Identify(name, identity);
  }
  int FindHostDirectory(std::string_view hostPath) override {
    Record(FileOp::kFindHostDirectory, "host-directory");
    return inner_.FindHostDirectory(hostPath);
  }
  int CurrentDirectory(ShortText& path) override {
    Record(FileOp::kCurrentDirectory, "directory");
    return inner_.CurrentDirectory(path);
  }
  int ChangeDirectory(const ShortText& path) override {
    Record(FileOp::kChangeDirectory, "directory");
    return inner_.ChangeDirectory(path);
  }
  int MakeDirectory(const ShortText& path) override {
    Record(FileOp::kMakeDirectory, "directory");
    return inner_.MakeDirectory(path);
  }

 private:
  void Record(FileOp op, std::string role) {
    calls_.push_back({op, std::move(role)});
    for (auto& [slot, sized] : sized_) sized = false;  // only the very next call follows a size
  }
  void Opened(FileHandle h, const std::string& role, const char* kind) {
    handles_[h.slot] = role;
    kinds_[h.slot] = kind;
    seeks_[h.slot] = 0;
    cut_[h.slot] = false;
    sized_[h.slot] = false;
  }
  std::string Role(FileHandle h) const {
    auto it = handles_.find(h.slot);
    return it == handles_.end() ? "unknown" : it->second;
  }
  // Opening names a handle's role: the searched file's first handle is the search's, later ones
  // the copy's source; in a backward copy the output file's handle is the preparation's unless a
  // source was opened since.
  std::string RoleOfName(const ShortText& name, bool opening) {
    std::string n = name.str();
    if (n == searched_) {
      if (!opening) return "searched-name";
      std::string role = searchOpened_ ? "source" : "search";
      searchOpened_ = true;
      lastOpened_ = role;
      return role;
    }
    if (n == output_) {
      if (!opening) return "output-name";
      std::string role = !reverse_ || lastOpened_ == "source" ? "dest" : "prepare";
      lastOpened_ = role;
      return role;
    }
    if (n == infile_) return opening ? "infile" : "infile-name";
    return "other-name";
  }

  FileLayer& inner_;
  bool reverse_;
  std::string searched_, output_, infile_;
  std::vector<Call> calls_;
  std::map<int, std::string> handles_, kinds_;
  std::map<int, int> seeks_;
  std::map<int, bool> cut_;
  std::map<int, bool> sized_;
  bool searchOpened_ = false;
  std::string lastOpened_;
};

struct Scenario {
  const char* name;
  std::vector<std::string> parameters;
  bool reverse;
  bool outputExists;     // OUT.BIN holds a former content before the run
  std::string output;    // host path of the output file, relative to the drive
  std::string outputAs;  // the output file's name as the program holds it
  std::string infile;    // the string file's name as the program holds it, when one is used
};

void PrintTo(const Scenario& scenario, std::ostream* os) {
  *os << scenario.name;
}

const std::string kFormer = "former content of the output file\n";

// 10000 bytes holding AB at the 1-based positions 100, 2048 (across the first two windows) and
// 4000; every other byte differs from its neighbours so that a copy from a wrong place shows.
std::string SearchedBytes() {
  std::string bytes(10000, ' ');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  for (std::size_t at : {99u, 2047u, 3999u}) bytes.replace(at, 2, "AB");
  return bytes;
}

// The message a failure of this call must end the run with; "" when the run must complete as
// without faults; "stop" for the run-time error stop; nullopt when the outcome is not settled by
// the one call (a size or a name lookup that fails changes what the run believes, not a file).
std::optional<std::string> ExpectedEnding(const Scenario& s, FileOp op, const std::string& role,
                                          bool shortWrite) {
  const std::string readError = "Errore in lettura dal file: ";
  const std::string sourceRead = "Errore nella lettura dall' origine. Operazione abortita.";
  const std::string destWrite = "Errore nella scrittura della destinazione. Operazione abortita.";
  const std::string generic = "Controllare l' esattezza del path e/o del file, e che l' unit\xE0";
  const std::string sameFile = "Il file su cui cercare e quello di outfile, devono essere diversi";
  // The output's emptying, once it is known to be no protected file.
  if (op == FileOp::kTruncate && (role.starts_with("dest") || role.starts_with("prepare")))
    return generic;
  // A disk that cannot reserve the zeros' space has them written instead.
  if (op == FileOp::kAllocate) return std::string();
  // Room set aside ahead of the writes is only a hint to the disk.
  if (op == FileOp::kReserve) return std::string();
  // A file system without locks is written as before; a lock not given back is given back by the
  // file's closing.
  if (op == FileOp::kLock || op == FileOp::kUnlock) return std::string();
  if (op == FileOp::kIdentifyOpen) {
    // What cannot be identified cannot be told apart from the files a copy must not write.
    if (role == "search") return std::string("Controllarne gli attributi e l' esistenza.");
    if (role == "infile")
      return std::string("Errore nel caricare il file contenete la stringa da cercare : ");
    if (role == "source") return sourceRead;
    if (role == "dest" || role == "prepare") return sameFile;
    return std::nullopt;
  }
  if (op == FileOp::kSeek) {
    // "role#k:how[:sized]": the k-th positioning of a handle that was opened or created, and
    // whether it came right after the handle's size (where a copy's region begins).
    std::string base = role.substr(0, role.find('#'));
    if (base == "search") return readError;
    if (base == "source") return s.reverse ? sourceRead : "stop";
    if (base == "dest" || base == "prepare") return role.ends_with(":sized") ? generic : destWrite;
    return std::nullopt;
  }
  if (role == "search") {
    if (op == FileOp::kOpen) return std::string("Controllarne gli attributi e l' esistenza.");
    if (op == FileOp::kRead || op == FileOp::kReadByte) return readError;
    return std::nullopt;
  }
  if (role == "infile") {
    if (op == FileOp::kOpen || op == FileOp::kReadByte || op == FileOp::kRead ||
        op == FileOp::kClose)
      return std::string("Errore nel caricare il file contenete la stringa da cercare : ");
    return std::nullopt;
  }
  if (role == "source") {
    if (op == FileOp::kOpen) return std::string("Errore nell' apertura del file d' origine.");
    if (op == FileOp::kRead) return sourceRead;
    if (op == FileOp::kClose) return s.reverse ? sourceRead : "";
    return std::nullopt;
  }
  // The output is opened once, by the first copy, and held to the end of the run.
  if (!s.reverse && role == "dest") {
    if (op == FileOp::kWrite)
      return shortWrite ? "Possibile spazio su disco insufficiente. Operazione abortita."
                        : destWrite;
    if (op == FileOp::kClose)
      return std::string(
          "Errore nella chiusura del file di destinazione. Possibile perdita di dati.");
    if (op == FileOp::kSize || op == FileOp::kOpen) return generic;
    if (op == FileOp::kPosition) return "stop";
    return std::nullopt;
  }
  if (s.reverse && role == "prepare") {
    // The space of the zeros is reserved, so every write is one of the copy's.
    if (op == FileOp::kWrite || op == FileOp::kClose) return destWrite;
    if (op == FileOp::kSize || op == FileOp::kOpen) return generic;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string DifferenceAt(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return "no difference";
  return "first difference at offset " + std::to_string(at) + " of " + std::to_string(b.size());
}

struct Outcome {
  int exitCode = -1;
  std::string transcript;
  std::string errors;  // standard error
  std::string searched, output, infile;
  bool outputExists = false;
  mode_t searchedMode = 0;
};

class FaultPoints : public ::testing::TestWithParam<Scenario> {
 protected:
  void Prepare(TempDrive& drive) const {
    const Scenario& s = GetParam();
    drive.WriteFile("DATA.BIN", SearchedBytes());
    drive.WriteFile("IN.TXT", "AB");
    if (s.outputExists) drive.WriteFile(s.output, kFormer);
  }

  Outcome Run(TempDrive& drive, FileLayer& files) const {
    const Scenario& s = GetParam();
    Outcome outcome;
    ::testing::internal::CaptureStderr();
    {
      std::unique_ptr<Console> console = MakeScriptedConsole({}, outcome.transcript);
      outcome.exitCode = RunVorn(s.parameters, *console, files);
    }
    outcome.errors = ::testing::internal::GetCapturedStderr();
    outcome.searched = drive.ReadFile("DATA.BIN");
    outcome.infile = drive.ReadFile("IN.TXT");
    outcome.outputExists = drive.Exists(s.output);
    if (outcome.outputExists) outcome.output = drive.ReadFile(s.output);
    struct stat info {};
    stat(drive.HostPath("DATA.BIN").c_str(), &info);
    outcome.searchedMode = info.st_mode;
    return outcome;
  }
};

TEST_P(FaultPoints, EveryFailingCallEndsAsPromised) {
  const Scenario& s = GetParam();
  TempDrive cleanDrive;
  Prepare(cleanDrive);
  FaultyFiles counting(cleanDrive.Files());
  TracingFiles trace(counting, s.reverse, "DATA.BIN", s.outputAs, s.infile);
  Outcome clean = Run(cleanDrive, trace);
  ASSERT_EQ(clean.exitCode, 0) << clean.transcript;
  ASSERT_TRUE(fuzz::EndsAsSearchSummary(clean.transcript)) << clean.transcript;
  mode_t searchedMode = clean.searchedMode;

  // The nth call of each kind, with its role, in the order of the run.
  std::map<FileOp, std::vector<std::string>> roles;
  for (const auto& call : trace.Calls()) roles[call.op].push_back(call.role);

  int tried = 0, checkedEnding = 0;
  for (FileOp op : kFallibleFileOps) {
    const std::vector<std::string>& nth = roles[op];
    for (std::size_t n = 1; n <= nth.size(); ++n) {
      for (bool shortWrite : {false, true}) {
        if (shortWrite && op != FileOp::kWrite) continue;
        TempDrive drive;
        Prepare(drive);
        FaultyFiles faulty(drive.Files());
        if (shortWrite)
          faulty.ShortWrite(static_cast<long>(n), 100);
        else
          faulty.FailCall(op, static_cast<long>(n), kInjectedError);
        Outcome run = Run(drive, faulty);
        ++tried;
        const std::string& role = nth[n - 1];
        std::string point = std::string(FileOpName(op)) + " #" + std::to_string(n) + " (" + role +
                            (shortWrite ? ", short" : "") + ")";
        SCOPED_TRACE(point + "\n" + run.transcript + run.errors);
        ASSERT_EQ(faulty.FaultsApplied(), 1);

        // Files that are only read stay as they were; the output keeps its former content.
        EXPECT_EQ(run.searched, clean.searched);
        EXPECT_EQ(run.searchedMode, searchedMode);
        EXPECT_EQ(run.infile, "AB");
        if (s.outputExists) {
          ASSERT_TRUE(run.outputExists);
          EXPECT_EQ(run.output.compare(0, kFormer.size(), kFormer), 0);
        }

        // Exactly one of the promised ends.
        if (run.exitCode == 0) {
          EXPECT_TRUE(fuzz::EndsAsSearchSummary(run.transcript));
          EXPECT_TRUE(run.output == clean.output)
              << "a failure was reported as success: the output holds " << run.output.size()
              << " bytes, " << DifferenceAt(run.output, clean.output)
              << " against the run without faults";
        } else if (run.exitCode == 1) {
          EXPECT_TRUE(fuzz::EndsAsFailure(run.transcript));
        } else {
          // The run-time error stop: its message names the error number that is the exit code.
          std::string line = "Runtime error " + std::to_string(run.exitCode) + " at ";
          EXPECT_TRUE(
              std::regex_search(run.errors, std::regex(line + "[0-9A-F]{4}:[0-9A-F]{4}\\.")));
        }

        std::optional<std::string> expected = ExpectedEnding(s, op, role, shortWrite);
        if (!expected) continue;
        ++checkedEnding;
        if (expected->empty()) {
          EXPECT_EQ(run.exitCode, 0);
        } else if (*expected == "stop") {
          EXPECT_EQ(run.exitCode, kInjectedError);
        } else {
          EXPECT_EQ(run.exitCode, 1);
          EXPECT_TRUE(fuzz::EndsWithOneOf(run.transcript, {*expected}))
              << "expected: " << *expected;
        }
      }
    }
  }
  std::printf("[ scenario %s: %d fault points tried, %d with the message of their operation ]\n",
              s.name, tried, checkedEnding);
  RecordProperty("fault_points", tried);
  EXPECT_GT(tried, 20);
}

// An output file that exists, without /A: the run refuses it; no failing call may make the run
// take it for a new file and empty it.
TEST(FaultPointsRefusedOutput, NoFailingCallEmptiesAnExistingOutput) {
  const std::vector<std::string> parameters = {"DATA.BIN", "+OUT.BIN", "-\"AB\"", "/N10"};
  auto prepare = [](TempDrive& drive) {
    drive.WriteFile("DATA.BIN", SearchedBytes());
    drive.WriteFile("OUT.BIN", kFormer);
  };
  TempDrive cleanDrive;
  prepare(cleanDrive);
  FaultyFiles counting(cleanDrive.Files());
  std::string transcript;
  {
    std::unique_ptr<Console> console = MakeScriptedConsole({}, transcript);
    ASSERT_EQ(RunVorn(parameters, *console, counting), 1);
  }
  ASSERT_TRUE(fuzz::EndsWithOneOf(transcript, {"File di destinazione gi\xE0 presente: OUT.BIN"}));
  int tried = 0;
  for (FileOp op : kFallibleFileOps) {
    for (long n = 1; n <= counting.Calls(op); ++n) {
      TempDrive drive;
      prepare(drive);
      FaultyFiles faulty(drive.Files());
      faulty.FailCall(op, n, kInjectedError);
      std::string faultyTranscript;
      ::testing::internal::CaptureStderr();
      {
        std::unique_ptr<Console> console = MakeScriptedConsole({}, faultyTranscript);
        RunVorn(parameters, *console, faulty);
      }
      ::testing::internal::GetCapturedStderr();
      ++tried;
      EXPECT_EQ(drive.ReadFile("OUT.BIN"), kFormer) << FileOpName(op) << " #" << n << "\n"
                                                    << faultyTranscript;
      EXPECT_EQ(drive.ReadFile("DATA.BIN"), SearchedBytes());
    }
  }
  std::printf("[ refused output: %d fault points tried ]\n", tried);
  EXPECT_GT(tried, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultPoints,
    ::testing::Values(Scenario{"ForwardCreate",
                               {"DATA.BIN", "+OUT.BIN", "-\"AB\"", "/N5000"},
                               false,
                               false,
                               "OUT.BIN",
                               "OUT.BIN",
                               ""},
                      Scenario{"ForwardAppend",
                               {"DATA.BIN", "+OUT.BIN", "-\"AB\"", "/Q3", "/N5000"},
                               false,
                               true,
                               "OUT.BIN",
                               "OUT.BIN",
                               ""},
                      Scenario{"ReverseCreate",
                               {"DATA.BIN", "+OUT.BIN", "-\"AB\"", "/R", "/N5000"},
                               true,
                               false,
                               "OUT.BIN",
                               "OUT.BIN",
                               ""},
                      Scenario{"ReverseAppend",
                               {"DATA.BIN", "+OUT.BIN", "-\"AB\"", "/R", "/Q3", "/N5000"},
                               true,
                               true,
                               "OUT.BIN",
                               "OUT.BIN",
                               ""},
                      // Copies to the end of the file, into folders that do not exist yet, with the
                      // string read from a file.
                      Scenario{"ForwardInfileNewFolder",
                               {"DATA.BIN", "+NEW\\SUB\\OUT.BIN", "-IN.TXT", "/Q2"},
                               false,
                               false,
                               "NEW/SUB/OUT.BIN",
                               "NEW\\SUB\\OUT.BIN",
                               "IN.TXT"},
                      Scenario{"ReverseInfileNewFolder",
                               {"DATA.BIN", "+NEW\\SUB\\OUT.BIN", "-IN.TXT", "/Q2", "/R"},
                               true,
                               false,
                               "NEW/SUB/OUT.BIN",
                               "NEW\\SUB\\OUT.BIN",
                               "IN.TXT"}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn::test
