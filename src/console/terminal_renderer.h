// The screen shown on a terminal with ANSI/VT100 sequences. The renderer keeps what the terminal
// shows of every row and, when it writes, sends only what changed since: a percentage rewritten
// after every block costs nothing until the next write-out, which comes at least every 50 ms
// while work goes on. The console breaks its rows itself at column 80 (so a wider terminal shows
// the same rows); moves are carriage return, cursor-forward, cursor-up and line feeds; a row is
// shortened with erase-in-line; every byte is shown through its glyph.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/console_internal.h"

namespace vorn {

class TerminalRenderer final : public Renderer {
 public:
  TerminalRenderer(std::unique_ptr<OutputSink> sink, bool utf8);
  void Put(const ScreenModel& screen, int column, int row, std::string_view bytes) override;
  void RowEnding(const ScreenModel& screen, bool willScroll) override;
  void CursorMoved(const ScreenModel& screen, int fromRow) override;
  void ClearedToEnd(const ScreenModel& screen) override;
  void Tick(const ScreenModel& screen) override;
  void Flush(const ScreenModel& screen) override;
  void Echoed(const ScreenModel& screen) override;

 private:
  void MarkChanged(int row);
  void DrawChangedRows(const ScreenModel& screen);
  void DrawRow(const ScreenModel& screen, int row);
  void MoveCursor(int column, int row);  // brings the terminal's cursor to a cell of the model
  void Sequence(int count, char final);
  void WriteOut(const ScreenModel& screen);

  std::unique_ptr<OutputSink> sink_;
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
};

}  // namespace vorn
