#include "console/terminal_session.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/process.h"

namespace vorn {
namespace {

// Everything here is read by signal handlers: plain data. The main thread changes it only with
// the handled signals blocked, and the handlers run with all of them blocked, so that no handler
// sees it half changed. (The read-ahead thread blocks every signal.)
termios gFound{};  // the terminal's mode when the program took it: what it gets back
termios gSet{};    // the working mode as the terminal reported it once the program had set it
volatile sig_atomic_t gHaveTerminal = 0;  // standard input is a terminal and the session runs
volatile sig_atomic_t gWanted = 0;        // the program wants its working mode now
volatile sig_atomic_t gHeld = 0;          // the program set its mode and has not given it back
volatile sig_atomic_t gWholeRun = 0;
volatile sig_atomic_t gMidRow = 0;
volatile sig_atomic_t gResumed = 0;
char gTakeBack[32];
volatile sig_atomic_t gTakeBackLength = 0;
bool gHandlersInstalled = false;
sigset_t gHandled;

// Faults of the program itself: when the kernel raised one, returning from the handler runs the
// failing instruction again, now under the handler found at the start (a sanitizer's report).
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction gFaultPrevious[std::size(kFaultSignals)];

// Every signal whose default action ends the process, beside the real-time ones. SIGPIPE and
// SIGXFSZ are not among them: they are ignored, their failures come back as statuses.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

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

bool SameMode(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag || cfgetispeed(&a) != cfgetispeed(&b) ||
      cfgetospeed(&a) != cfgetospeed(&b)) {
    return false;
  }
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

termios WorkingMode(const termios& found) {
  termios working = found;
  working.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
  working.c_cc[VMIN] = 1;
  working.c_cc[VTIME] = 0;
  return working;
}

// Async-signal-safe.
void GiveTerminalBack() {
  if (!gHeld) return;
  gHeld = 0;
  termios now{};
  // Another program set its own mode meanwhile (a pager on the same terminal): it keeps it.
  if (tcgetattr(STDIN_FILENO, &now) == 0 && !SameMode(now, gSet)) return;
  SetTerminal(gFound);
}

// Async-signal-safe.
void TakeTerminal() {
  if (!gHaveTerminal || !gWanted || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  termios now{};
  if (tcgetattr(STDIN_FILENO, &now) != 0) return;
  const bool ours = SameMode(now, gSet);
  if (gHeld && ours) return;
  // The terminal holding the program's own mode although it was given back (another program
  // that had saved it put it back): what was found first is still what it gets back.
  if (!ours) gFound = now;
  const termios working = WorkingMode(gFound);
  SetTerminal(working);
  termios set = working;
  if (tcgetattr(STDIN_FILENO, &set) != 0) set = working;
  gSet = set;
  gHeld = 1;
}

// The main thread's changes to the state above, safe from the handlers.
class HandlersHeldOff {
 public:
  HandlersHeldOff() { pthread_sigmask(SIG_BLOCK, &gHandled, &previous_); }
  ~HandlersHeldOff() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  HandlersHeldOff(const HandlersHeldOff&) = delete;
  HandlersHeldOff& operator=(const HandlersHeldOff&) = delete;

 private:
  sigset_t previous_;
};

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

bool ReturnToFault(int signal, const siginfo_t* info) {
  if (info == nullptr || info->si_code <= 0) return false;  // sent, not raised by a fault
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
    if (kFaultSignals[i] == signal) {
      sigaction(signal, &gFaultPrevious[i], nullptr);
      return true;
    }
  }
  return false;
}

void OnEndingSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  GiveTerminalBack();
  WriteTakeBack();
  if (ReturnToFault(signal, info)) {
    errno = savedErrno;
    return;
  }
  if (signal == SIGHUP) _exit(255);  // the terminal is gone: nothing more to show there
  NewRowIfMidRow();
  if (signal == SIGINT) _exit(255);
  RaiseEndSignal(signal);
}

void OnStop(int, siginfo_t*, void*) {
  const int savedErrno = errno;
  GiveTerminalBack();
  WriteTakeBack();  // the shell writes below the row as the model holds it
  struct sigaction stop {};
  struct sigaction mine {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &mine);
  Unblock(SIGTSTP);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigaction(SIGTSTP, &mine, nullptr);
  TakeTerminal();
  errno = savedErrno;
}

void OnContinue(int, siginfo_t*, void*) {
  const int savedErrno = errno;
  gResumed = 1;
  TakeTerminal();  // also after a start in the background and a later "fg"
  errno = savedErrno;
}

bool Ignored(int signal) {
  struct sigaction found {};
  if (sigaction(signal, nullptr, &found) != 0) return true;  // no such signal here
  return (found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN;
}

// What the caller ignores stays ignored: the run goes on as it was asked to.
void InstallUnlessIgnored(int signal, void (*handler)(int, siginfo_t*, void*),
                          struct sigaction* previous = nullptr) {
  if (Ignored(signal)) return;
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_mask = gHandled;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(signal, &action, previous);
}

void InstallHandlers() {
  ::signal(SIGPIPE, SIG_IGN);
  // A file-size limit must come back as a short write (a full disk), not kill the copy.
  ::signal(SIGXFSZ, SIG_IGN);
  sigemptyset(&gHandled);
  for (int signal : kEndingSignals) sigaddset(&gHandled, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&gHandled, signal);
  sigaddset(&gHandled, SIGTSTP);
  sigaddset(&gHandled, SIGCONT);
  for (int signal : kEndingSignals) {
    struct sigaction* previous = nullptr;
    for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
      if (kFaultSignals[i] == signal) previous = &gFaultPrevious[i];
    }
    InstallUnlessIgnored(signal, OnEndingSignal, previous);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    InstallUnlessIgnored(signal, OnEndingSignal);
  }
  InstallUnlessIgnored(SIGTSTP, OnStop);
  // A screen on the terminal is repainted even without its keyboard.
  InstallUnlessIgnored(SIGCONT, OnContinue);
}

void RestoreAtExit() {
  EndTerminalSession();
}

}  // namespace

void StartTerminalSession(TerminalHold hold) {
  if (!gHandlersInstalled) {
    gHandlersInstalled = true;
    InstallHandlers();
    std::atexit(RestoreAtExit);
  }
  if (hold == TerminalHold::kNone || gHaveTerminal) return;
  HandlersHeldOff off;
  gWholeRun = hold == TerminalHold::kWholeRun ? 1 : 0;
  gWanted = gWholeRun;
  gHaveTerminal = 1;
  TakeTerminal();
}

void BeginKeyWait() {
  if (!gHaveTerminal) return;
  // Held for the whole run, the terminal is taken here too when the start found the process not
  // yet in the foreground and no SIGCONT has come since (a shell that hands the terminal over
  // only after the program has started).
  HandlersHeldOff off;
  gWanted = 1;
  TakeTerminal();
}

void EndKeyWait() {
  if (!gHaveTerminal || gWholeRun) return;
  HandlersHeldOff off;
  gWanted = 0;
  GiveTerminalBack();
}

void EndTerminalSession() {
  HandlersHeldOff off;
  gHaveTerminal = 0;  // first, so that a SIGCONT from now on leaves the terminal alone
  gWanted = 0;
  GiveTerminalBack();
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

int WaitForTerminalInput(int fd, int timeoutMs, bool watchResumption) {
  pollfd ready{fd, POLLIN, 0};
  if (!gHandlersInstalled) return ::poll(&ready, 1, timeoutMs);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &gHandled, &previous);
  if (watchResumption && gResumed != 0) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = EINTR;
    return -1;
  }
  timespec limit{};
  if (timeoutMs >= 0) {
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
  }
  // The mask found is put back only for the wait: a signal held off since the check above
  // interrupts it at once.
  const int n = ::ppoll(&ready, 1, timeoutMs >= 0 ? &limit : nullptr, &previous);
  const int savedErrno = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = savedErrno;
  return n;
}

}  // namespace vorn
