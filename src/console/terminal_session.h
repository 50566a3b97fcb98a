// The process's hold on its terminal and its signals. While the program holds the keyboard's
// terminal, it is in the working mode (non-canonical, no echo, signals on); it is given back on
// every way out: the end of the console, exit(), every signal whose default action ends the
// process, a crash, and around a stop by Ctrl+Z. It is given back only while it still holds the
// mode the program set: a mode another program set meanwhile (a pager reading the same terminal)
// is left alone.
//
// Signals: SIGINT and SIGHUP end the run with exit code 255; every other signal whose default
// action ends the process (SIGTERM, SIGQUIT, SIGUSR1, SIGALRM, the real-time signals, ...) puts
// everything back and then ends the process by that signal. A signal the caller ignores (SIGHUP
// under nohup, SIGINT and SIGQUIT of a background job) stays ignored. SIGPIPE is ignored, so that
// a write to a closed pipe fails with EPIPE and the run can put everything back before it ends by
// SIGPIPE after all; SIGXFSZ too, so that a file-size limit shows as a short write.
#pragma once

#include <string_view>

namespace vorn {

enum class TerminalHold {
  kNone,  // standard input is no terminal
  // The screen is on the terminal too, or on a file or a device, where no pager can read it:
  // held from the start to the end.
  kWholeRun,
  // The output goes to a pipe or a socket, where a pager may be reading the same terminal: held
  // only while a key is waited for, and the Esc poll leaves the terminal's input alone.
  kWhileWaiting,
};

// Installs the signal handling; with a hold, also takes the keyboard's terminal as that hold
// says (at once when the process is in the foreground, otherwise when it is continued there).
void StartTerminalSession(TerminalHold hold);

// Around every wait for a key or a line: with kWhileWaiting the terminal is taken and given back;
// with kWholeRun it is taken when it is not held yet.
void BeginKeyWait();
void EndKeyWait();

// Puts the terminal back as it was found; the session is over. Safe to call more than once.
void EndTerminalSession();

// The terminal renderer tells the session whether the output it last wrote left the cursor in
// the middle of a row, so that ending on a signal can begin the shell's prompt on a new row.
void NoteTerminalMidRow(bool midRow);

// While something outside the model shows on the terminal (a search's progress), the bytes that
// take it back; empty once it is gone. Ending on a signal, and a stop, write them first.
void NoteTerminalTakeBack(std::string_view bytes);

// True once after every resumption (SIGCONT): the shell has written over the screen since.
bool TakeResumption();

// Waits up to timeoutMs (-1: no limit) for input on fd, as poll() does. The handled signals are
// held off until the wait itself begins, so that one arriving just before it cuts the wait short
// at once instead of waiting for the next key. With watchResumption, a resumption not yet taken
// returns -1 with EINTR before any wait, so that the screen is put right first.
int WaitForTerminalInput(int fd, int timeoutMs, bool watchResumption);

}  // namespace vorn
