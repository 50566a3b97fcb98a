// The built program run as a user runs it: parameters split from its arguments, standard input
// and output on pipes, exact output bytes and exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "front_run.h"

namespace vorn::test {
namespace {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Runs the program in directory with the given arguments and standard input. Standard error goes
// to a file, so that neither pipe can fill up while the other is read. outPath, when given,
// replaces the output pipe.
// launcher, when given, runs the program in its place: its words, then the program's path and
// arguments.
ProgramRun RunProgram(const TempDrive& drive, const std::vector<std::string>& arguments,
                      const std::string& input, const char* outPath = nullptr,
                      const std::vector<std::string>& launcher = {}) {
  int in[2];
  int out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  const std::string errPath = drive.Root() + "/.stderr";
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    if (outPath != nullptr) {
      int fd = open(outPath, O_WRONLY);
      dup2(fd, 1);
    } else {
      dup2(out[1], 1);
    }
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    close(in[1]);
    close(out[0]);
    if (chdir(drive.Root().c_str()) != 0) _exit(120);
    std::vector<char*> argv;
    for (const std::string& a : launcher) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(const_cast<char*>(VORN_BINARY));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
  }
  close(in[0]);
  close(out[1]);
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  ProgramRun run;
  run.out = ReadAll(out[0]);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  run.err = drive.ReadFile(".stderr");
  return run;
}

TEST(Program, HelpForTheQuestionItem) {
  TempDrive drive;
  // No key at the end of input: the pause reads Esc and goes on.
  const ProgramRun run = RunProgram(drive, {"/?"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, HelpScreen());
  EXPECT_EQ(run.err, "");
}

TEST(Program, HelpForDashDashHelpAlone) {
  TempDrive drive;
  ProgramRun run = RunProgram(drive, {"--help"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, HelpScreen());
  EXPECT_EQ(run.err, "");
  run = RunProgram(drive, {"--help", "+OUT.BIN"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out,
            "\nIl file contenete la stringa da cercare deve occupare tra 1 e 255 bytes.\n");
}

// A user other than root searches files he may only read, and is refused those he may not read
// with the codes of a file that cannot be opened.
TEST(Program, FilesOfAnotherUser) {
  const std::string runuser = "/usr/sbin/runuser";
  if (getuid() != 0 || access(runuser.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "needs root and runuser to run as another user";
  }
  TempDrive drive;
  drive.WriteFile("MINE.BIN", "xxABCxx");
  drive.WriteFile("MINE.TXT", "ABC");
  drive.WriteFile("DUMP.BIN", "xxABCxx");
  chmod(drive.HostPath("MINE.BIN").c_str(), 0600);
  chmod(drive.HostPath("MINE.TXT").c_str(), 0600);
  chmod(drive.HostPath("DUMP.BIN").c_str(), 0444);
  chmod(drive.Root().c_str(), 0777);
  const std::vector<std::string> asNobody = {runuser, "-u", "nobody", "--"};
  ProgramRun run = RunProgram(drive, {"/?"}, "", nullptr, asNobody);
  if (run.exitCode != 1 || run.out != HelpScreen()) {
    GTEST_SKIP() << "the program cannot be run as nobody here: " << run.err;
  }
  run = RunProgram(drive, {"dump.bin", "+out.bin", "-\"ABC\"", "/N3"}, "", nullptr, asNobody);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(drive.ReadFile("out.bin"), "ABC");
  run = RunProgram(drive, {"mine.bin", "+out2.bin", "-\"ABC\""}, "", nullptr, asNobody);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out,
            "\nAccesso negato al file in cui cercare: MINE.BIN\n"
            "Controllarne gli attributi e l' esistenza.\n");
  run = RunProgram(drive, {"dump.bin", "+out2.bin", "-mine.txt"}, "", nullptr, asNobody);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "\nErrore nel caricare il file contenete la stringa da cercare : -MINE.TXT\n");
  EXPECT_FALSE(drive.Exists("out2.bin"));
  // A program of the system, owned by root, by its Linux path.
  run = RunProgram(drive, {VORN_BINARY, "+elf.bin", "-\"ELF\"", "/N3"}, "", nullptr, asNobody);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(drive.ReadFile("elf.bin"), "ELF");
}

// The program searched by its own Linux path, as a user names any file of the system.
TEST(Program, LinuxPathOfTheSearchedFile) {
  TempDrive drive;
  drive.MakeDir("out");
  const ProgramRun run = RunProgram(drive, {VORN_BINARY, "+out/o.bin", "-\"ELF\"", "/N4"}, "");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Posizione del byte *** 2\n"), std::string::npos) << run.out;
  EXPECT_EQ(drive.ReadFile("out/o.bin"), "ELF\x02");
}

TEST(Program, SearchWithHitsAndCopies) {
  TempDrive drive;
  drive.WriteFile("DATI/DUMP.BIN", "..KEY=1..KEY=22..KEY=333..");
  const ProgramRun run =
      RunProgram(drive, {"dati\\dump.bin", "+Chiavi.txt", "-\"KEY=\"", "/Q", "/N6"}, "");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string expected =
      Rows({"", "Cerco la stringa -->KEY=", "Valori ASCII esadecimali : 04B 045 059 03D ",
            "Valori ASCII decimali : 075 069 089 061 ", "nel file DATI\\DUMP.BIN",
            "al massimo 2.147.483.647 volte", "a patrire dal byte 1 fino al byte 26",
            "scrivendo nel file di destinazione : CHIAVI.TXT", "",
            "6 bytes a partire dalla posizione in cui viene trovata la stringa.", ""});
  const struct {
    const char* number;
    const char* first;
    const char* last;
    const char* how;  // the first copy creates the file it cannot append to
  } hits[] = {{"1", "3", "8", "bytes"},
              {"2", "10", "15", "bytes in coda"},
              {"3", "18", "23", "bytes in coda"}};
  for (const auto& hit : hits) {
    expected +=
        Rows({Separator(),
              std::string("Stringa trovata n\xB0: *** ") + hit.number +
                  "    Posizione del byte *** " + hit.first,
              "", std::string("Da \"DATI\\DUMP.BIN\" [") + hit.first + " *** " + hit.last + "]",
              "In \"CHIAVI.TXT\"", std::string("Copia in corso di 6 ") + hit.how + " ... fatto.  ",
              "Operazione completata con successo."});
  }
  expected += Rows({Separator(), "Operazione di ricerca completata"});
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(drive.ReadFile("Chiavi.txt"), "KEY=1.KEY=22KEY=33");
}

TEST(Program, ArgumentsAreSplitAtBlanks) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xxA Bxx");
  // A quoted blank does not survive inside a longer argument: -"A and B" are two parameters.
  ProgramRun run = RunProgram(drive, {"DATA.BIN +OUT.BIN -\"A B\""}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out,
            "\nIl file contenete la stringa da cercare deve occupare tra 1 e 255 bytes.\n");
  run = RunProgram(drive, {"DATA.BIN\t+OUT.BIN", "-\"B\"/N2"}, "");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), "Bx");
}

// A literal given as an argument of its own is taken whole, as the shell passed it.
TEST(Program, LiteralArgumentTakenWhole) {
  TempDrive drive;
  const std::string png = "\x89PNG\r\n\x1a\n";
  drive.WriteFile("DISK.IMG", "..." + png + "IHDR..." + png + "IEND");
  ProgramRun run =
      RunProgram(drive, {"DISK.IMG", "+OUT.BIN", "-\"" + png + "\"", "/Q", "/N12"}, "");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Posizione del byte *** 4\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Posizione del byte *** 19\n"), std::string::npos) << run.out;
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), png + "IHDR" + png + "IEND");

  drive.WriteFile("DATA.BIN", "xxA Bxx");
  run = RunProgram(drive, {"DATA.BIN", "+A.BIN", "-\"A B\"", "/N4"}, "");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(drive.ReadFile("A.BIN"), "A Bx");
  run = RunProgram(drive, {"DATA.BIN", "+X.BIN", "-x\"41 20 42\"", "/N3"}, "");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(drive.ReadFile("X.BIN"), "A B");
}

// -h and --version, each the only parameter; beside another they are "-" items naming infiles.
TEST(Program, HelpAndVersionAsked) {
  TempDrive drive;
  ProgramRun run = RunProgram(drive, {"-h"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, HelpScreen());
  EXPECT_EQ(run.err, "");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, {" --version\t"}}) {
    run = RunProgram(drive, arguments, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "vorn " VORN_VERSION "\n");
    EXPECT_EQ(run.err, "");
  }
  const std::string code6 =
      "\nIl file contenete la stringa da cercare deve occupare tra 1 e 255 bytes.\n";
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-h", "DATA.BIN"},
                                                    {"DATA.BIN", "-h"},
                                                    {"-h/Q"},
                                                    {"-H"},
                                                    {"--version", "/?"},
                                                    {"DATA.BIN +O.BIN --version"},
                                                    {"-V"}}) {
    run = RunProgram(drive, arguments, "");
    EXPECT_EQ(run.exitCode, 1) << arguments[0];
    EXPECT_EQ(run.out, code6) << arguments[0];
  }
  run = RunProgram(drive, {"/?", "--version"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, HelpScreen());
  // An infile of that name is read as before.
  drive.WriteFile("H", "Ax");
  drive.WriteFile("DATA.BIN", "xxAxx");
  run = RunProgram(drive, {"DATA.BIN", "+OUT.BIN", "-h"}, "");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(drive.ReadFile("OUT.BIN"), "Axx");
}

TEST(Program, FatalErrorExitCode) {
  TempDrive drive;
  const ProgramRun run = RunProgram(drive, {"MISSING.BIN", "+OUT.BIN", "-\"A\""}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "\nNon e' stato trovato il file su cui effettuare la ricerca\n");
  EXPECT_EQ(run.err, "");
}

TEST(Program, TypedCommandLine) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "xxABCxx");
  // The first bytes answer the pauses, the rest is the line.
  const ProgramRun run = RunProgram(drive, {}, "  data.bin +out.bin -\"BC\" /n1\r\n");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const std::string start = HelpScreen() + "\n--- Inserire qu\xEC la riga di comando: \n" +
                            "data.bin +out.bin -\"BC\" /n1\n\nCerco la stringa -->BC\n";
  EXPECT_EQ(run.out.substr(0, start.size()), start);
  EXPECT_EQ(drive.ReadFile("out.bin"), "B");
}

// /L as a script sees it: the positions alone on standard output, the messages alone on standard
// error, each row ended by a line feed.
TEST(Program, ListingOnStandardOutputMessagesOnStandardError) {
  TempDrive drive;
  drive.WriteFile("DATA.BIN", "..KEY=1..KEY=22..KEY=333..");
  drive.WriteFile("OLD.BIN", "former");
  ProgramRun run = RunProgram(drive, {"DATA.BIN", "+OLD.BIN", "-\"KEY=\"", "/L", "/Q"}, "");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "3\n10\n18\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(drive.ReadFile("OLD.BIN"), "former");

  run = RunProgram(drive, {"-\"KEY=\"", "/L"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Non \xE8 stato specificato il file su cui effettuare la ricerca.\n");

  run = RunProgram(drive, {"DATA.BIN", "-\"NONE\"", "/L"}, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// The list read by a shell loop that carves every hit into a file of its own.
TEST(Program, ListingFeedsALoopThatCarvesEveryHit) {
  TempDrive drive;
  const std::string png = "\x89PNG\r\n\x1a\n";
  std::string image = Filler(3000);
  const std::size_t offsets[] = {5, 2040, 2990};
  for (std::size_t at : offsets)
    image.replace(at, png.size() + 2, png + "#" + std::to_string(at % 10));
  drive.WriteFile("DISK.IMG", image);
  const std::string script =
      "\"$1\" DISK.IMG '-x\"89 50 4E 47 0D 0A 1A 0A\"' /L /Q | while read -r pos; do\n"
      "  \"$1\" DISK.IMG +\"png_$pos.bin\" '-x\"89504E47\"' /S\"$pos\" /N10 </dev/null "
      ">/dev/null || exit 1\n"
      "done\n";
  // The launcher runs the script; the program's path is its first argument.
  const ProgramRun run = RunProgram(drive, {}, "", nullptr, {"/bin/sh", "-c", script, "sh"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  for (std::size_t at : offsets) {
    const std::string name = "png_" + std::to_string(at + 1) + ".bin";
    ASSERT_TRUE(drive.Exists(name)) << name;
    EXPECT_EQ(drive.ReadFile(name), image.substr(at, 10)) << name;
  }
}

TEST(Program, FailedConsoleWriteIsTheRunTimeErrorStop) {
  TempDrive drive;
  const ProgramRun run = RunProgram(drive, {"/?"}, "", "/dev/full");
  EXPECT_EQ(run.exitCode, 28);  // ENOSPC
  EXPECT_TRUE(
      std::regex_match(run.err, std::regex("Runtime error 28 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
      << run.err;
}

}  // namespace
}  // namespace vorn::test
