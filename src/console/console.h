// The text console: an 80 by 25 screen model with its cursor, the wrap past column 80 and the
// scroll on row 25, shown through a renderer (terminal, pipe or file, or a test transcript), and
// keys from a key source (terminal, pipe, or a test script). Only this library touches the
// terminal. A failed write to standard output ends the run through the run-time error stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/short_text.h"

namespace vorn {

inline constexpr int kConsoleColumns = 80;
inline constexpr int kConsoleRows = 25;

// The screen as every renderer shares it. Console keeps it up to date; renderers read it.
class ScreenModel {
 public:
  ScreenModel();
  int Column() const { return column_; }  // 1..80
  int Row() const { return row_; }        // 1..25
  // Row text up to its furthest written column (gaps left by moves are blanks).
  std::string RowText(int row) const;
  const std::string& RowRef(int row) const { return rows_[Slot(row)]; }

  // Places bytes at the cursor on its row and advances the column; the bytes must fit in the
  // row (the caller splits at column 80). Returns true when column 80 was filled, in which case
  // the caller ends the row.
  bool Place(std::string_view bytes);
  // Moves the cursor to column 1 of the next row; returns true when that scrolled the screen.
  bool NewRow();
  void MoveTo(int column, int row);  // clamped to 1..80 and 1..25
  void ClearToEnd();                 // cuts the current row back to the cursor

 private:
  // Where row 1 is kept: a scroll moves it on instead of moving every row, and the row that
  // comes in at the bottom keeps the room of the one that left.
  std::size_t Slot(int row) const {
    return (top_ + static_cast<std::size_t>(row - 1)) % static_cast<std::size_t>(kConsoleRows);
  }
  int column_ = 1;
  int row_ = 1;
  std::size_t top_ = 0;
  std::vector<std::string> rows_;  // kConsoleRows entries
};

// Where the screen is shown. The Console calls these after updating the model.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Bytes placed at (column,row) of the model, in order; the model has already been updated.
  virtual void Put(const ScreenModel& screen, int column, int row, std::string_view bytes) = 0;
  // The cursor is about to leave its row for column 1 of the next one (write-line or the wrap);
  // the model still shows the row. willScroll: the row is row 25, and the screen scrolls up.
  virtual void RowEnding(const ScreenModel& screen, bool willScroll) = 0;
  // The cursor was moved (possibly to where it already was); fromRow is the row it left.
  virtual void CursorMoved(const ScreenModel& screen, int fromRow) = 0;
  virtual void ClearedToEnd(const ScreenModel& screen) = 0;
  // Called often while work goes on: writes pending output once it has waited long enough.
  virtual void Tick(const ScreenModel& screen) = 0;
  // Before every wait for a key or a line, and at the end: write out everything pending.
  virtual void Flush(const ScreenModel& screen) = 0;
  // A byte of a line being typed was echoed (or erased): show it at once where that matters.
  virtual void Echoed(const ScreenModel& screen) = 0;
  // A search has read done of the total bytes of its range. Called now and then while it runs;
  // a renderer may show it outside the model, and then takes it back before anything else.
  virtual void SearchProgress(const ScreenModel& screen, std::int64_t done, std::int64_t total) {
    (void)screen;
    (void)done;
    (void)total;
  }
};

// Where keys come from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool KeyWaiting() = 0;       // never blocks
  virtual std::uint8_t ReadKey() = 0;  // waits; 0 then a code for an extended key; 27 is Esc
  // Reads a line as the console's read-a-line does; echo receives each byte kept (8 for a
  // Backspace that removed one), so that the console can show it.
  virtual ShortText ReadLine(void (*echo)(void* context, std::uint8_t byte), void* context) = 0;
  // A wait for a key or a line follows, once what is pending is shown: a source that takes its
  // terminal only for its waits takes it now, so that a key typed on seeing the prompt finds the
  // terminal ready for it.
  virtual void WaitComing() {}
  // A source that can be cut short by a signal while it waits (a resumption after Ctrl+Z) calls
  // hook then, so that the screen can be put right before the wait goes on.
  virtual void SetWaitHook(void (*hook)(void* context), void* context) {
    (void)hook;
    (void)context;
  }
};

class OutputSink;

class Console {
 public:
  Console(std::unique_ptr<Renderer> renderer, std::unique_ptr<KeySource> keys);
  ~Console();

  // Where a run that lists its hits writes, given by the console's maker: rows shows the screen
  // from then on (standard error), list receives the list's lines (standard output). The list is
  // paced by clock (milliseconds; null: the console's own monotonic clock).
  void SetListingOutputs(std::unique_ptr<Renderer> rows, std::unique_ptr<OutputSink> list,
                         std::int64_t (*clock)() = nullptr);
  // From now on the screen is shown by the listing's rows, from its first row that holds text,
  // and WriteListLine writes to the list. Without listing outputs the list goes on the screen.
  void StartListing();
  // One line of the list, then a line end; held back and written out as the screen's output is.
  void WriteListLine(std::string_view line);

  void Write(std::string_view text);  // at the cursor; wraps past column 80, scrolls on row 25
  void Write(const ShortText& text) { Write(text.view()); }
  void Write(const char* text) { Write(std::string_view(text)); }
  void WriteChar(std::uint8_t byte);
  void WriteNumber(std::int64_t value, int width = 0);  // right-aligned in width when given
  void WriteLine();
  int Column() const;                // 1..80
  int Row() const;                   // 1..25
  void MoveTo(int column, int row);  // clamped to 1..80 and 1..25
  void ClearToEndOfLine();
  bool KeyWaiting();
  std::uint8_t ReadKey();  // flushes first
  ShortText ReadLine();    // flushes first; at most 126 characters, echoed
  void Flush();
  // How far a search has come: done of the total bytes of its range. Cheap enough for every
  // window: the renderer hears of it only every kProgressStride calls.
  void SearchProgress(std::int64_t done, std::int64_t total) {
    if (--progressCountdown_ <= 0) PassSearchProgress(done, total);
  }
  static constexpr int kProgressStride = 32;

  const ScreenModel& Screen() const;

 private:
  void PassSearchProgress(std::int64_t done, std::int64_t total);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  int progressCountdown_ = kProgressStride;
};

// The console of the process: the terminal renderer and key source where standard output and
// standard input are terminals, the stream ones otherwise. Puts the terminal into its working
// mode and registers its restoration for every way out (see terminal_session.h).
std::unique_ptr<Console> MakeProcessConsole();

}  // namespace vorn
