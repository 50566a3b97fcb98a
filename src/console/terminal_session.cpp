#include "console/terminal_session.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace vorn {
namespace {

// Everything here is read by signal handlers: plain data, set before the handlers go in.
termios gFound{};
termios gWorking{};
volatile sig_atomic_t gHaveTerminal = 0;  // gFound holds the terminal's state as found
volatile sig_atomic_t gInWorkingMode = 0;
volatile sig_atomic_t gMidRow = 0;
volatile sig_atomic_t gResumed = 0;
char gTakeBack[32];
volatile sig_atomic_t gTakeBackLength = 0;
bool gHandlersInstalled = false;
struct sigaction gFaultPrevious[6];
constexpr int kFaultSignals[6] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Async-signal-safe. SIGTTOU is held off, so that a process in the background can still put
// the terminal back instead of being stopped for touching it.
void SetTerminal(const termios& mode) {
  sigset_t hold;
  sigset_t previous;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &hold, &previous);
  while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void LeaveWorkingMode() {
  if (gInWorkingMode) {
    SetTerminal(gFound);
    gInWorkingMode = 0;
  }
}

void EnterWorkingMode() {
  if (gHaveTerminal && !gInWorkingMode && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
    SetTerminal(gWorking);
    gInWorkingMode = 1;
  }
}

void NewRowIfMidRow() {
  if (gMidRow) {
    ssize_t ignored = write(STDOUT_FILENO, "\r\n", 2);
    (void)ignored;
  }
}

void WriteTakeBack() {
  if (gTakeBackLength > 0) {
    ssize_t ignored = write(STDOUT_FILENO, gTakeBack, static_cast<std::size_t>(gTakeBackLength));
    (void)ignored;
  }
}

void Unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void OnInterrupt(int signal) {
  LeaveWorkingMode();
  WriteTakeBack();
  if (signal == SIGINT) NewRowIfMidRow();
  _exit(255);
}

void OnTerminate(int) {
  LeaveWorkingMode();
  WriteTakeBack();
  NewRowIfMidRow();
  ::signal(SIGTERM, SIG_DFL);
  Unblock(SIGTERM);
  raise(SIGTERM);
  _exit(128 + SIGTERM);  // not reached: the default action ends the process
}

void OnStop(int) {
  int savedErrno = errno;
  LeaveWorkingMode();
  WriteTakeBack();  // the shell writes below the row as the model holds it
  struct sigaction stop {};
  struct sigaction mine {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &mine);
  Unblock(SIGTSTP);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigaction(SIGTSTP, &mine, nullptr);
  EnterWorkingMode();
  errno = savedErrno;
}

void OnContinue(int) {
  int savedErrno = errno;
  gResumed = 1;
  EnterWorkingMode();  // also after a start in the background and a later "fg"
  errno = savedErrno;
}

void OnFault(int signal, siginfo_t* info, void*) {
  LeaveWorkingMode();
  for (int i = 0; i < 6; ++i) {
    if (kFaultSignals[i] == signal) sigaction(signal, &gFaultPrevious[i], nullptr);
  }
  // A fault of the program comes back when the handler returns, now to the previous handler;
  // a signal that was sent is sent again.
  if (info == nullptr || info->si_code <= 0 || signal == SIGQUIT || signal == SIGABRT) {
    Unblock(signal);
    raise(signal);
  }
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void RestoreAtExit() {
  EndTerminalSession();
}

}  // namespace

void StartTerminalSession(bool keyboardIsTerminal) {
  if (!gHandlersInstalled) {
    gHandlersInstalled = true;
    ::signal(SIGPIPE, SIG_IGN);
    // A file-size limit must come back as a short write (a full disk), not kill the copy.
    ::signal(SIGXFSZ, SIG_IGN);
    Install(SIGINT, OnInterrupt);
    Install(SIGHUP, OnInterrupt);
    Install(SIGTERM, OnTerminate);
    Install(SIGCONT,
            OnContinue);  // a screen on the terminal is repainted even without its keyboard
    std::atexit(RestoreAtExit);
  }
  if (!keyboardIsTerminal || gHaveTerminal) return;
  termios found{};
  if (tcgetattr(STDIN_FILENO, &found) != 0) return;
  gFound = found;
  gWorking = found;
  gWorking.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
  gWorking.c_cc[VMIN] = 1;
  gWorking.c_cc[VTIME] = 0;
  gHaveTerminal = 1;
  Install(SIGTSTP, OnStop);
  for (int i = 0; i < 6; ++i) {
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(kFaultSignals[i], &action, &gFaultPrevious[i]);
  }
  EnterWorkingMode();
}

void EndTerminalSession() {
  gHaveTerminal = 0;  // first, so that a SIGCONT from now on leaves the terminal alone
  LeaveWorkingMode();
}

void NoteTerminalMidRow(bool midRow) {
  gMidRow = midRow ? 1 : 0;
}

void NoteTerminalTakeBack(std::string_view bytes) {
  gTakeBackLength = 0;  // first, so that a handler never writes half of the new bytes
  if (bytes.size() > sizeof gTakeBack) return;
  std::copy(bytes.begin(), bytes.end(), gTakeBack);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the bytes before their length
  gTakeBackLength = static_cast<sig_atomic_t>(bytes.size());
}

bool TakeResumption() {
  if (gResumed == 0) return false;
  gResumed = 0;
  return true;
}

}  // namespace vorn
