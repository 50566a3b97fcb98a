#include "console/terminal_renderer.h"

#include <algorithm>
#include <charconv>

#include "console/glyphs.h"
#include "console/terminal_session.h"

namespace vorn {

TerminalRenderer::TerminalRenderer(std::unique_ptr<OutputSink> sink, bool utf8, Clock clock)
    : sink_(std::move(sink)), clock_(clock), out_(*sink_, clock), utf8_(utf8) {}

void TerminalRenderer::Sequence(int count, char final) {
  char text[16] = "\x1b[";
  char* end = std::to_chars(text + 2, text + sizeof text - 1, count).ptr;
  *end++ = final;
  out_.Append(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void TerminalRenderer::MoveCursor(int column, int row) {
  if (row < row_) {
    Sequence(row_ - row, 'A');
    row_ = row;
  }
  while (row_ < row) {
    // Line feeds rather than cursor-down, so that a terminal at its bottom line scrolls.
    out_.Append("\r\n");
    ++row_;
    column_ = 1;
    if (row_ > reached_) {
      reached_ = row_;
      out_.Append("\x1b[K");  // a line first reached may still hold older text
    }
  }
  if (column == column_) return;
  if (column == 1 || column < column_ || column_ > kConsoleColumns) {
    out_.Append('\r');
    column_ = 1;
  }
  if (column > column_) Sequence(column - column_, 'C');
  column_ = column;
}

void TerminalRenderer::DrawRow(const ScreenModel& screen, int row) {
  std::string& shown = shown_[static_cast<std::size_t>(row - 1)];
  const std::string& wanted = screen.RowRef(row);
  std::size_t common = std::min(shown.size(), wanted.size());
  std::size_t first = 0;
  while (first < common && shown[first] == wanted[first]) ++first;
  if (first == shown.size() && first == wanted.size()) return;
  std::size_t last = wanted.size();  // one past the last byte to send
  if (wanted.size() == shown.size()) {
    while (last > first && shown[last - 1] == wanted[last - 1]) --last;
  }
  if (last > first) {
    MoveCursor(static_cast<int>(first) + 1, row);
    for (std::size_t i = first; i < last; ++i) {
      out_.Append(GlyphFor(static_cast<std::uint8_t>(wanted[i]), utf8_));
    }
    column_ += static_cast<int>(last - first);
  }
  if (wanted.size() < shown.size()) {
    MoveCursor(static_cast<int>(wanted.size()) + 1, row);
    out_.Append("\x1b[K");
  }
  shown = wanted;
}

void TerminalRenderer::DrawChangedRows(const ScreenModel& screen) {
  if (!anyChanged_) return;
  for (int row = 1; row <= kConsoleRows; ++row) {
    if (changed_[static_cast<std::size_t>(row - 1)]) DrawRow(screen, row);
  }
  changed_.fill(false);
  anyChanged_ = false;
}

void TerminalRenderer::MarkChanged(int row) {
  changed_[static_cast<std::size_t>(row - 1)] = true;
  if (!anyChanged_) {
    anyChanged_ = true;
    changedSince_ = clock_();
  }
}

void TerminalRenderer::Put(const ScreenModel&, int, int row, std::string_view) {
  pacer_.Changed();
  MarkChanged(row);
}

void TerminalRenderer::RowEnding(const ScreenModel& screen, bool willScroll) {
  pacer_.Changed();
  if (!willScroll) return;  // the next row is reached by a line feed once something shows there
  // The model is about to move every row up by one: show the rows as they are, then scroll the
  // terminal with them from the last row.
  TakeBackProgress();
  DrawChangedRows(screen);
  MoveCursor(1, kConsoleRows);
  out_.Append("\r\n\x1b[K");
  std::rotate(shown_.begin(), shown_.begin() + 1, shown_.end());
  shown_.back().clear();
  column_ = 1;
  row_ = kConsoleRows;
  reached_ = kConsoleRows;
}

void TerminalRenderer::CursorMoved(const ScreenModel&, int) {
  pacer_.Changed();  // followed lazily: the next write-out moves the cursor
}

void TerminalRenderer::ClearedToEnd(const ScreenModel& screen) {
  pacer_.Changed();
  MarkChanged(screen.Row());
}

void TerminalRenderer::TakeBackProgress() {
  if (progressColumn_ == 0) return;
  // The row held nothing of the model from there on, so erasing gives it back exactly.
  MoveCursor(progressColumn_, row_);
  out_.Append("\x1b[K");
  out_.Flush();
  progressColumn_ = 0;
  NoteTerminalTakeBack({});
}

bool TerminalRenderer::DrawProgress(const ScreenModel& screen, int percent) {
  char text[32] = "Ricerca in corso ... ";
  constexpr std::size_t kLabel = sizeof "Ricerca in corso ... " - 1;
  char* end = std::to_chars(text + kLabel, text + sizeof text - 1, percent).ptr;
  *end++ = '%';
  const auto length = static_cast<std::size_t>(end - text);
  const int column = screen.Column();
  const int row = screen.Row();
  if (screen.RowRef(row).size() >= static_cast<std::size_t>(column) ||
      static_cast<std::size_t>(column) - 1 + length > kConsoleColumns) {
    return false;
  }
  if (progressColumn_ != column || row_ != row || anyChanged_) WriteOut(screen);
  const bool redraw = progressColumn_ == column;
  MoveCursor(column, row);  // where the text began, or where it begins
  if (redraw) out_.Append("\x1b[K");
  // A signal that ends the run while the text shows takes it back with these bytes.
  char takeBack[24] = "\r";
  char* at = takeBack + 1;
  if (column > 1) {
    at = std::copy_n("\x1b[", 2, at);
    at = std::to_chars(at, takeBack + sizeof takeBack - 4, column - 1).ptr;
    *at++ = 'C';
  }
  at = std::copy_n("\x1b[K", 3, at);
  NoteTerminalTakeBack(std::string_view(takeBack, static_cast<std::size_t>(at - takeBack)));
  NoteTerminalMidRow(column != 1);
  out_.Append(std::string_view(text, length));
  out_.Flush();
  column_ += static_cast<int>(length);
  progressColumn_ = column;
  return true;
}

void TerminalRenderer::SearchProgress(const ScreenModel& screen, std::int64_t done,
                                      std::int64_t total) {
  const int percent = SearchPercent(done, total);
  if (pacer_.Due(clock_(), percent)) DrawProgress(screen, percent);
}

void TerminalRenderer::Repaint(const ScreenModel& screen) {
  out_.Discard();
  progressColumn_ = 0;
  NoteTerminalTakeBack({});
  pacer_.Changed();
  // Only the cursor's row can be found again below what the shell wrote: it is drawn anew, after
  // the rows above it that had not been written out yet; the rows above those stay as the
  // terminal shows them.
  const int row = screen.Row();
  int first = row;
  for (int r = 1; r < row && first == row; ++r) {
    if (changed_[static_cast<std::size_t>(r - 1)]) first = r;
  }
  changed_.fill(false);
  anyChanged_ = false;
  for (int r = 1; r <= kConsoleRows; ++r) {
    std::string& shown = shown_[static_cast<std::size_t>(r - 1)];
    if (r < first || r > row) {
      shown = screen.RowRef(r);
    } else {
      shown.clear();
      MarkChanged(r);
    }
  }
  out_.Append("\r\x1b[K");
  column_ = 1;
  row_ = first;
  reached_ = first;
  WriteOut(screen);
}

void TerminalRenderer::WriteOut(const ScreenModel& screen) {
  // Until the bytes are out and the cursor's column is noted, the terminal's cursor may stand
  // mid-row: a signal that ends the run meanwhile begins the shell's prompt on a new row.
  if (anyChanged_ || out_.Pending()) NoteTerminalMidRow(true);
  TakeBackProgress();
  DrawChangedRows(screen);
  MoveCursor(screen.Column(), screen.Row());
  if (out_.Pending()) NoteTerminalMidRow(true);
  out_.Flush();
  NoteTerminalMidRow(column_ != 1);
}

void TerminalRenderer::Tick(const ScreenModel& screen) {
  if (TakeResumption()) {
    Repaint(screen);
    return;
  }
  if (!anyChanged_ && !out_.Pending()) return;
  std::int64_t since = anyChanged_ ? changedSince_ : out_.HeldSince();
  if (anyChanged_ && out_.Pending()) since = std::min(since, out_.HeldSince());
  if (clock_() - since >= PacedOutput::kMaxDelayMs) WriteOut(screen);
}

void TerminalRenderer::Flush(const ScreenModel& screen) {
  pacer_.Changed();
  if (TakeResumption()) {
    Repaint(screen);
    return;
  }
  WriteOut(screen);
}

void TerminalRenderer::Echoed(const ScreenModel& screen) {
  pacer_.Changed();
  WriteOut(screen);
}

}  // namespace vorn
