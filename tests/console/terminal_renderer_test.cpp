// What a terminal receives: checked byte for byte where the form matters, and by playing the
// bytes on a small VT100 screen, which must then show exactly the console's rows.
#include "console/terminal_renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/glyphs.h"
#include "console/stream_keys.h"

namespace vorn {
namespace {

// A terminal screen: UTF-8 characters in cells, carriage return, line feed (scrolling at the
// bottom), ESC [ n A / C / K, and the wrap that a character past the last column causes.
class VtScreen {
 public:
  // An empty string marks a cell nothing has written to, which erasing also restores. Both sizes
  // must be at least 1, because the cursor starts in the top left cell.
  VtScreen(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(rows)) {
    for (auto& row : cells_) row.assign(static_cast<std::size_t>(columns), "");
  }

  // Interprets the stream one item at a time: an escape sequence, a carriage return, a line feed
  // or one UTF-8 character. Cursor and wrap state carry over between calls. A failing ASSERT
  // leaves just this function, so a caller goes on with a partly played screen unless it checks
  // for fatal failures itself.
  void Play(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are sent";
        std::size_t j = i + 2;
        int count = 0;
        bool given = false;
        while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') {
          count = count * 10 + (bytes[j++] - '0');
          given = true;
        }
        ASSERT_LT(j, bytes.size());
        // A missing parameter means 1, so ESC [ A moves up one row. An explicit 0 stays 0 and
        // moves nothing.
        if (!given) count = 1;
        char final = bytes[j];
        // After a character in the last column the cursor still stands on that column. A sequence
        // cancels the waiting wrap and acts from there, so an ESC [ K sent at that moment erases
        // the character just written.
        pendingWrap_ = false;
        if (final == 'A') {
          y_ = std::max(0, y_ - count);
        } else if (final == 'C') {
          x_ = std::min(columns_ - 1, x_ + count);
        } else if (final == 'K') {
          for (int x = x_; x < columns_; ++x) Cell(x, y_) = "";
        } else {
          ADD_FAILURE() << "unexpected sequence final " << final;
        }
        i = j + 1;
        continue;
      }
      if (byte == '\r') {
        x_ = 0;
        pendingWrap_ = false;
        ++i;
        continue;
      }
      if (byte == '\n') {
        LineFeed();
        pendingWrap_ = false;
        ++i;
        continue;
      }
      ASSERT_GE(byte, 0x20) << "a control byte reached the terminal raw: " << int(byte);
      // The lead byte alone gives the length of the character; the bytes after it are taken as
      // they come. A lead byte of 0xE2, for example, takes three bytes into one cell.
      std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      ASSERT_LE(i + length, bytes.size());
      if (pendingWrap_) {  // the terminal's own wrap: the console must never rely on it
        x_ = 0;
        LineFeed();
        pendingWrap_ = false;
        ++autoWraps_;
      }
      Cell(x_, y_) = bytes.substr(i, length);
      // Filling the last column leaves the cursor there and merely notes the wrap. Eighty
      // characters followed by CR LF on an 80-column screen thus count no automatic wrap, while an
      // 81st character sent directly would.
      if (x_ == columns_ - 1) {
        pendingWrap_ = true;
      } else {
        ++x_;
      }
      i += length;
    }
  }

  // Row y (1-based) with unwritten cells as blanks and trailing blanks dropped.
  std::string Row(int y) const {
    std::string text;
    for (const std::string& cell : cells_[static_cast<std::size_t>(y - 1)]) {
      text += cell.empty() ? " " : cell;
    }
    // For a row of blanks find_last_not_of returns npos, and npos + 1 wraps round to 0, so the
    // result is an empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  int CursorColumn() const { return x_ + 1; }
  int CursorRow() const { return y_ + 1; }
  int AutoWraps() const { return autoWraps_; }

 private:
  std::string& Cell(int x, int y) {
    return cells_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
  }
  // Moves down without changing the column. On the bottom row the top row is dropped and an empty
  // one appended, so y_ stays where it is.
  void LineFeed() {
    if (y_ < rows_ - 1) {
      ++y_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(static_cast<std::size_t>(columns_), "");
  }

  int columns_;
  int rows_;
  std::vector<std::vector<std::string>> cells_;
  int x_ = 0;
  int y_ = 0;
  bool pendingWrap_ = false;
  int autoWraps_ = 0;
};

// Turns a row of the console's model into the text the terminal should show, one glyph per byte.
// Trailing blanks are cut in the same way as in VtScreen::Row, so that the two can be compared
// directly.
std::string Shown(const std::string& row) {
  std::string text;
  for (char byte : row) text += GlyphFor(static_cast<std::uint8_t>(byte), true);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The order of the members matters: the sink writes into out, so out is built before the console
// and destroyed after it. The console owns the renderer; the raw pointer is kept so that tests can
// call it directly, and it is valid as long as the console lives.
struct TerminalConsole {
  std::string out;
  TerminalRenderer* renderer = new TerminalRenderer(std::make_unique<StringSink>(out), true);
  Console console{std::unique_ptr<Renderer>(renderer), std::make_unique<StreamKeys>(-1)};
};

// Plays the stream from a blank screen, so out must hold all bytes since the console was made, and
// pending changes must have been written out. A test that clears out cannot use this check. A row
// mismatch ends this function but not the calling test.
void ExpectSameScreen(const Console& console, const std::string& out, int columns,
                      const std::string& context) {
  VtScreen vt(columns, kConsoleRows);
  vt.Play(out);
  for (int row = 1; row <= kConsoleRows; ++row) {
    ASSERT_EQ(vt.Row(row), Shown(console.Screen().RowText(row))) << context << " row " << row;
  }
  EXPECT_EQ(vt.CursorColumn(), console.Column()) << context;
  EXPECT_EQ(vt.CursorRow(), console.Row()) << context;
  EXPECT_EQ(vt.AutoWraps(), 0) << context;
}

TEST(TerminalRenderer, PercentagesRewrittenBetweenWriteOutsSendOnlyTheLastOne) {
  TerminalConsole t;
  t.console.Write("Copia ... ");
  int column = t.console.Column();
  for (int percent = 0; percent <= 100; ++percent) {
    // Each number overwrites the one before in the model, and nothing is written out until the
    // Flush, so the 100 earlier values must leave no trace in the stream.
    t.console.MoveTo(column, 1);
    t.console.WriteNumber(percent);
    t.console.Write("%");
  }
  t.console.Flush();
  EXPECT_EQ(t.out, "Copia ... 100%");
  t.out.clear();
  t.console.MoveTo(column, 1);
  t.console.Write("fatto.");
  t.console.WriteLine();
  t.console.Flush();
  // "Copia ... " fills 10 columns, so CR and a move of 10 lead to column 11. The six characters of
  // "fatto." cover the four of "100%", which is why no erase is needed on that row.
  EXPECT_EQ(t.out, "\r\x1b[10Cfatto.\r\n\x1b[K");  // back to the column, the change, next row
}

TEST(TerminalRenderer, BreaksRowsItselfAndShortensWithEraseInLine) {
  TerminalConsole t;
  t.console.Write(std::string(83, 'x'));
  t.console.Flush();
  // 83 characters are a full row of 80 and 3 more. The break is sent as CR LF and the new row is
  // erased before its text.
  EXPECT_EQ(t.out, std::string(80, 'x') + "\r\n\x1b[Kxxx");
  t.out.clear();
  t.console.MoveTo(2, 2);
  t.console.ClearToEndOfLine();
  t.console.Flush();
  // The cursor stood in column 4 after the three characters. CR and a move of 1 bring it to column
  // 2, and the erase removes the two characters from there on.
  EXPECT_EQ(t.out, "\r\x1b[1C\x1b[K");
}

TEST(TerminalRenderer, ShowsEveryByteAsOneVisibleCharacter) {
  TerminalConsole t;
  // The values include control codes such as 7, 10, 13 and 27. Each must take a cell as a glyph;
  // sent raw, it would fail an assertion in Play or shift the cursor and the rows.
  for (int byte = 0; byte < 256; ++byte) t.console.WriteChar(static_cast<std::uint8_t>(byte));
  t.console.Flush();
  ExpectSameScreen(t.console, t.out, 80, "all bytes");
  EXPECT_EQ(t.console.Row(), 4);
  EXPECT_EQ(t.console.Column(), 17);  // 256 = 3 * 80 + 16: one cell per byte
}

TEST(TerminalRenderer, TerminalShowsTheConsoleRowsAfterAnySequenceOfOperations) {
  const std::string alphabet =
      std::string("abcXYZ 0123456789%.-") + "\xe8\xe0\xf9\x80\x81\x1b\x07\x00\x7f";
  // The console breaks its rows at 80 columns whatever the terminal's width. At 132 columns a
  // break left to the terminal would show as one overlong row.
  for (int columns : {80, 132}) {
    // A fixed seed for each width repeats the same operations on the next run, so a failure can be
    // reproduced; context then lists the steps that led to it.
    std::mt19937 random(20261222u + static_cast<unsigned>(columns));
    for (int run = 0; run < 40; ++run) {
      TerminalConsole t;
      std::string context;
      for (int step = 0; step < 200; ++step) {
        switch (random() % 8) {
          case 0:
          case 1:
          case 2: {
            std::string text(random() % 30, ' ');
            for (char& c : text) c = alphabet[random() % alphabet.size()];
            // About one text in ten is replaced by 80 to 169 characters, enough to fill at least a
            // whole row from any starting column.
            if (random() % 10 == 0) text = std::string(80 + random() % 90, 'w');
            t.console.Write(text);
            context += 'W' + std::to_string(text.size()) + " ";
            break;
          }
          case 3:
            t.console.WriteLine();
            context += "L ";
            break;
          case 4: {  // mostly along the current row, as the program moves
            // Columns run from -1 to 82 and chosen rows from 0 to 26, so positions just outside
            // the screen are requested too. Whatever the model makes of them, the terminal must
            // agree.
            int column = static_cast<int>(random() % 84) - 1;
            int row = random() % 4 == 0 ? static_cast<int>(random() % 27) : t.console.Row();
            t.console.MoveTo(column, row);
            context += 'M' + std::to_string(column) + "," + std::to_string(row) + " ";
            break;
          }
          case 5:
            t.console.ClearToEndOfLine();
            context += "K ";
            break;
          case 6:
            // The 32-bit random value less 2^30 lies between -1073741824 and 3221225471, which
            // covers negative numbers and numbers too large for 32 signed bits.
            t.console.WriteNumber(static_cast<std::int64_t>(random()) - (1 << 30),
                                  static_cast<int>(random() % 12));
            context += "N ";
            break;
          case 7:
            if (random() % 3 == 0) {
              t.console.Flush();
              // The progress is drawn through the renderer, so the model knows nothing of it. It
              // is noted in context just when it was really drawn, since the renderer may refuse
              // for lack of room.
              context += "F ";
            } else if (t.renderer->DrawProgress(t.console.Screen(),
                                                static_cast<int>(random() % 101))) {
              context += "P ";
            }
            break;
        }
      }
      // Writes out what is pending and takes back a progress text that may still be showing;
      // without it the terminal could differ from the model.
      t.console.Flush();
      ExpectSameScreen(t.console, t.out, columns,
                       "width " + std::to_string(columns) + ": " + context);
      // The assertions in the helper do not end this test, so it stops here at the first mismatch
      // instead of reporting many more.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(TerminalRenderer, ScrollingKeepsTheTerminalInStepWithTheModel) {
  TerminalConsole t;
  for (int i = 1; i <= 60; ++i) {
    t.console.Write("riga " + std::to_string(i));
    // Writing out at every seventh line leaves several rows, and later several scrolls, to be sent
    // in one go.
    if (i % 7 == 0) t.console.Flush();
    t.console.WriteLine();
  }
  t.console.Write(std::string(170, 'z'));  // wraps twice on the last row
  t.console.Flush();
  ExpectSameScreen(t.console, t.out, 80, "scrolled");
  // After 60 lines the cursor is on row 25 and "riga 60" on row 24. The 170 characters take 80 +
  // 80 + 10 columns, and their two breaks scroll it up to row 22.
  EXPECT_EQ(t.console.Screen().RowText(22), "riga 60");
}

std::string AllRows(const VtScreen& vt) {
  std::string rows;
  for (int row = 1; row <= kConsoleRows; ++row) rows += vt.Row(row) + "\n";
  return rows;
}

TEST(SearchProgress, IsTakenBackBeforeEveryOutputEveryWaitAndTheEnd) {
  struct Case {
    const char* name;
    void (*after)(Console& console);
  };
  const Case cases[] = {
      {"a write, written out", [](Console& c) { c.Write("Stringa trovata"), c.Flush(); }},
      {"a write-line, written out", [](Console& c) { c.WriteLine(), c.Flush(); }},
      {"a move, written out", [](Console& c) { c.MoveTo(3, c.Row()), c.Flush(); }},
      {"a wait for a key", [](Console& c) { c.ReadKey(); }},
      {"a line read", [](Console& c) { c.ReadLine(); }},
      {"the scroll on row 25",
       [](Console& c) {
         // From row 3, 22 line ends reach row 25 and the remaining 8 scroll, so the progress text
         // must not be carried up with the rows.
         for (int i = 0; i < 30; ++i) c.WriteLine();
       }},
      {"the end of the console", [](Console&) {}},
  };
  for (const Case& c : cases) {
    TerminalConsole t;
    t.console.Write("Cerco la stringa -->AB");
    t.console.WriteLine();
    t.console.Write("al massimo 1 volte");
    t.console.WriteLine();
    t.console.Flush();
    ASSERT_TRUE(t.renderer->DrawProgress(t.console.Screen(), 7)) << c.name;
    // The second drawing replaces the first in place, with no write to the console between them.
    ASSERT_TRUE(t.renderer->DrawProgress(t.console.Screen(), 42)) << c.name;
    {
      VtScreen vt(80, kConsoleRows);
      vt.Play(t.out);
      EXPECT_EQ(vt.Row(3), "Ricerca in corso ... 42%") << c.name;
    }
    c.after(t.console);
    t.console.Flush();  // as the end of the console does
    VtScreen vt(80, kConsoleRows);
    vt.Play(t.out);
    EXPECT_EQ(AllRows(vt).find("Ricerca"), std::string::npos) << c.name;
    ExpectSameScreen(t.console, t.out, 80, c.name);
  }
}

TEST(SearchProgress, IsDrawnOnlyWhereTheCursorsRowHasRoomForIt) {
  TerminalConsole t;
  t.console.MoveTo(57, 1);  // "Ricerca in corso ... 100%" takes 25 columns: up to 81
  EXPECT_FALSE(t.renderer->DrawProgress(t.console.Screen(), 100));
  EXPECT_TRUE(t.renderer->DrawProgress(t.console.Screen(), 99));  // ends in column 80
  t.console.Write("testo");
  t.console.MoveTo(2, 1);  // the row holds the model's text from the cursor on
  // "testo" stands in columns 57 to 61, beyond the end of the short progress text. Taking the
  // progress back erases the rest of the row, though, so drawing it here would cost the terminal
  // that word.
  EXPECT_FALSE(t.renderer->DrawProgress(t.console.Screen(), 5));
  t.console.Flush();
  ExpectSameScreen(t.console, t.out, 80, "no room");
}

TEST(SearchProgress, IsTakenBackByTheSameBytesWhenASignalEndsTheRun) {
  TerminalConsole t;
  t.console.Write("abc");
  t.console.Flush();
  ASSERT_TRUE(t.renderer->DrawProgress(t.console.Screen(), 3));
  // The bytes a signal handler writes: back to column 4, the rest of the row erased.
  t.out += "\r\x1b[3C\x1b[K";
  // There is no Flush before this comparison, because it would take the progress back itself and
  // hide whether the handler's bytes suffice.
  ExpectSameScreen(t.console, t.out, 80, "taken back by a handler");
}

TEST(SearchProgress, PacerWaitsASecondOfQuietThenRedrawsFourTimesASecondOnChange) {
  ProgressPacer pacer;
  EXPECT_FALSE(pacer.Due(10000, 1));  // the search has just begun
  EXPECT_FALSE(pacer.Due(10999, 1));
  EXPECT_TRUE(pacer.Due(11000, 1));
  EXPECT_FALSE(pacer.Due(11100, 2));  // changed, but too soon
  // The interval counts from the drawing at 11000, not from the refused report at 11100, and its
  // end is inclusive.
  EXPECT_FALSE(pacer.Due(11000 + ProgressPacer::kRedrawMs - 1, 3));
  EXPECT_TRUE(pacer.Due(11000 + ProgressPacer::kRedrawMs, 3));
  EXPECT_FALSE(pacer.Due(11900, 3));  // unchanged: not drawn again
  pacer.Changed();                    // a hit report: quiet again from the next report
  // Changed is given no time, so this report starts the new second of quiet: 12999 is still too
  // early and 13000 is due.
  EXPECT_FALSE(pacer.Due(12000, 4));
  EXPECT_FALSE(pacer.Due(12999, 5));
  EXPECT_TRUE(pacer.Due(13000, 5));
}

// The time the test clock returns. The test sets it before the first progress report and moves it
// by hand, so no real waiting is involved.
std::int64_t gNow = 0;
std::int64_t TestClock() {
  return gNow;
}

// A hit report takes the progress back; after the next second of quiet it is shown again even
// when the search has not reached a new percentage in the meantime (on a 64 GiB file the next
// one can be many seconds away).
TEST(SearchProgress, ComesBackAfterAHitAtTheSamePercentage) {
  std::string out;
  auto* renderer = new TerminalRenderer(std::make_unique<StringSink>(out), true, TestClock);
  Console console{std::unique_ptr<Renderer>(renderer), std::make_unique<StreamKeys>(-1)};
  const std::int64_t total = 1000;
  // Plays the whole stream again at each call and reads the row of the model's cursor, where the
  // progress is drawn.
  auto progressRow = [&out, &console] {
    VtScreen vt(80, kConsoleRows);
    vt.Play(out);
    return vt.Row(console.Row());
  };
  gNow = 5000;
  console.Write("Cerco la stringa -->AB");
  console.WriteLine();
  console.Flush();
  // The first report draws nothing; it starts the second of quiet that the next report, at the
  // same 5%, completes.
  renderer->SearchProgress(console.Screen(), 50, total);
  gNow += ProgressPacer::kQuietMs;
  renderer->SearchProgress(console.Screen(), 50, total);
  ASSERT_EQ(progressRow(), "Ricerca in corso ... 5%");
  console.Write("Stringa trovata");  // the hit report
  console.WriteLine();
  console.Flush();
  ASSERT_EQ(progressRow(), "");
  gNow += 100;
  // 52, 53 and 54 of 1000 all round down to 5%, the value shown before the hit. This report starts
  // the quiet anew, the next comes 1 ms too early and the last is exactly on time.
  renderer->SearchProgress(console.Screen(), 52, total);
  gNow += ProgressPacer::kQuietMs - 1;
  renderer->SearchProgress(console.Screen(), 53, total);
  EXPECT_EQ(progressRow(), "") << "shown before a second of quiet";
  gNow += 1;
  renderer->SearchProgress(console.Screen(), 54, total);
  EXPECT_EQ(progressRow(), "Ricerca in corso ... 5%") << "not shown again at the same percentage";
}

TEST(SearchProgress, PercentOfTheRangeIsWholeAndRoundedDown) {
  // The largest signed 64-bit value. Multiplying such a count by 100 would overflow, so the
  // percentage must be worked out another way. Being odd, its half is rounded down and gives 49,
  // not 50.
  const std::int64_t big = 9223372036854775807;
  const struct {
    std::int64_t done, total;
    int percent;
  } cases[] = {{0, 10, 0},         {5, 10, 50},
               {999, 1000, 99},    {1000, 1000, 100},
               {1, 3, 33},         {2, 3, 66},
               {big / 2, big, 49}, {big - 1, big, 99},
               {big, big, 100},    {68719476735, 68719476736, 99},
               {0, 0, 100}};
  for (const auto& c : cases) {
    EXPECT_EQ(SearchPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
  }
}

TEST(Resumption, TheCursorsRowIsDrawnAnewBelowWhatTheShellWrote) {
  TerminalConsole t;
  t.console.Write("Cerco la stringa -->AB");
  t.console.WriteLine();
  t.console.Write("Copia in corso ... ");
  const int column = t.console.Column();
  t.console.Write("44%");
  t.console.Flush();
  // These lines bypass the renderer and leave the terminal's cursor at the start of row 6, while
  // the model's cursor is still on row 2.
  t.out += "^Z\r\n[1]+  Fermato    vorn\r\n$ fg\r\nvorn\r\n";  // the shell's own lines
  t.renderer->Repaint(t.console.Screen());
  t.console.MoveTo(column, t.console.Row());
  t.console.Write("fatto.");
  t.console.Flush();
  VtScreen vt(80, kConsoleRows);
  vt.Play(t.out);
  // The row is looked up by the terminal's cursor, because the shell's lines have made the row
  // numbers of model and terminal differ. "fatto." starts in column 20, over the "44%" that
  // Repaint drew again.
  EXPECT_EQ(vt.Row(vt.CursorRow()), "Copia in corso ... fatto.");
  EXPECT_EQ(vt.CursorColumn(), t.console.Column());
  EXPECT_EQ(vt.Row(vt.CursorRow() - 1), "vorn");  // the shell's lines are left alone
}

TEST(Resumption, RowsNotYetWrittenOutAtTheStopComeBeforeTheCursorsRow) {
  TerminalConsole t;
  t.console.Write("riga scritta");
  t.console.WriteLine();
  t.console.Flush();
  t.console.Write("Stringa trovata");  // held back when the stop came
  t.console.WriteLine();
  t.console.WriteLine();
  t.console.Write("Da \"DATA.BIN\"");
  t.out += "^Z\r\n[1]+  Fermato    vorn\r\n$ fg\r\nvorn\r\n";
  // Nothing is flushed after this call, so Repaint alone must send the three waiting rows, the
  // empty one included. "riga scritta" was already written out and is not repeated, which leaves
  // "vorn" directly above them.
  t.renderer->Repaint(t.console.Screen());
  VtScreen vt(80, kConsoleRows);
  vt.Play(t.out);
  const int y = vt.CursorRow();
  EXPECT_EQ(vt.Row(y), "Da \"DATA.BIN\"");
  EXPECT_EQ(vt.Row(y - 1), "");
  EXPECT_EQ(vt.Row(y - 2), "Stringa trovata");
  EXPECT_EQ(vt.Row(y - 3), "vorn");
  EXPECT_EQ(vt.CursorColumn(), t.console.Column());
}

}  // namespace
}  // namespace vorn
