// The screen shown on a terminal with ANSI/VT100 sequences. The renderer keeps what the terminal
// shows of every row and, when it writes, sends only what changed since: a percentage rewritten
// after every block costs nothing until the next write-out, which comes at least every 50 ms
// while work goes on. The console breaks its rows itself at column 80 (so a wider terminal shows
// the same rows); moves are carriage return, cursor-forward, cursor-up and line feeds; a row is
// shortened with erase-in-line; every byte is shown through its glyph.
//
// Two things are shown outside the model. A long search's progress is drawn from the cursor on
// and taken back (the row as the model holds it, the cursor where the model has it) before
// anything else is written out, which includes every wait for a key and the end. After a
// resumption from Ctrl+Z the shell has written over the screen: the cursor's row is drawn anew.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/console_internal.h"

namespace vorn {

class TerminalRenderer final : public Renderer {
 public:
  TerminalRenderer(std::unique_ptr<OutputSink> sink, bool utf8, Clock clock = CoarseMillis);
  void Put(const ScreenModel& screen, int column, int row, std::string_view bytes) override;
  void RowEnding(const ScreenModel& screen, bool willScroll) override;
  void CursorMoved(const ScreenModel& screen, int fromRow) override;
  void ClearedToEnd(const ScreenModel& screen) override;
  void Tick(const ScreenModel& screen) override;
  void Flush(const ScreenModel& screen) override;
  void Echoed(const ScreenModel& screen) override;
  void SearchProgress(const ScreenModel& screen, std::int64_t done, std::int64_t total) override;

  // Draws the progress text for percent where the cursor's row has room for it (nothing of the
  // model from the cursor on, and the text within column 80); false where it has none.
  bool DrawProgress(const ScreenModel& screen, int percent);
  // The terminal was given back after a stop: the cursor's row is drawn anew from column 1.
  void Repaint(const ScreenModel& screen);

 private:
  void TakeBackProgress();
  void MarkChanged(int row);
  void DrawChangedRows(const ScreenModel& screen);
  void DrawRow(const ScreenModel& screen, int row);
  void MoveCursor(int column, int row);  // brings the terminal's cursor to a cell of the model
  void Sequence(int count, char final);
  void WriteOut(const ScreenModel& screen);

  std::unique_ptr<OutputSink> sink_;
  Clock clock_;
  PacedOutput out_;
  bool utf8_;
  std::array<std::string, kConsoleRows> shown_;  // each row as the terminal shows it
  std::array<bool, kConsoleRows> changed_{};
  bool anyChanged_ = false;
  std::int64_t changedSince_ = 0;
  // Where the terminal's cursor stands, in the model's cells; column 81 is the state right after
  // column 80 was written. Rows below reached_ have not been visited yet.
  int column_ = 1;
  int row_ = 1;
  int reached_ = 1;
  ProgressPacer pacer_;
  int progressColumn_ = 0;  // where the progress text begins on row_; 0 while none is shown
};

}  // namespace vorn
