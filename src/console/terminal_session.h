// The process's hold on its terminal. While the program runs, the keyboard's terminal is in the
// working mode (non-canonical, no echo, signals on); its previous state comes back on every way
// out: the end of the console, exit(), SIGINT and SIGHUP (exit code 255), SIGTERM (which then
// ends the process as SIGTERM does), a crash, and around a stop by Ctrl+Z. SIGPIPE is ignored, so
// that a write to a closed pipe fails with EPIPE and the run can put everything back before it
// ends by SIGPIPE after all; SIGXFSZ too, so that a file-size limit shows as a short write.
#pragma once

#include <string_view>

namespace vorn {

// Installs the signal handling; with keyboardIsTerminal, also saves the state of standard
// input's terminal and enters the working mode (at once when the process is in the foreground,
// otherwise when it is continued there).
void StartTerminalSession(bool keyboardIsTerminal);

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

}  // namespace vorn
