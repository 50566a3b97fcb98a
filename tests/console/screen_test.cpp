// The screen model and the rows a pipe receives, driven through the scripted console.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/scripted_console.h"

namespace vorn {
namespace {

// A console together with the text it has sent out. The order of the members matters: out is built
// before the console that writes into it and destroyed after it, so the console never outlives its
// target.
struct Scripted {
  std::string out;
  std::unique_ptr<Console> console;
  explicit Scripted(KeyScript script = {}) : console(MakeScriptedConsole(std::move(script), out)) {}
};

TEST(ScreenModel, FillingColumn80WrapsSoAWriteLineLeavesAnEmptyRow) {
  Scripted s;
  s.console->Write(std::string(80, 'x'));
  // The wrap happens as soon as column 80 is filled, not when an 81st character arrives. WriteLine
  // therefore ends the empty row 2, which gives the two line ends in a row below.
  EXPECT_EQ(s.console->Column(), 1);
  EXPECT_EQ(s.console->Row(), 2);
  s.console->WriteLine();
  EXPECT_EQ(s.console->Row(), 3);
  s.console->Write("y");
  s.console->Flush();
  EXPECT_EQ(s.out, std::string(80, 'x') + "\n\ny");
  EXPECT_EQ(s.console->Screen().RowText(2), "");
}

TEST(ScreenModel, WriteWrapsPastColumn80IntoTheNextRow) {
  Scripted s;
  s.console->MoveTo(75, 1);
  // Six characters fit in columns 75 to 80, and the other four start row 2, which leaves the
  // cursor on column 5.
  s.console->Write("0123456789");
  EXPECT_EQ(s.console->Column(), 5);
  EXPECT_EQ(s.console->Row(), 2);
  EXPECT_EQ(s.console->Screen().RowText(1), std::string(74, ' ') + "012345");
  EXPECT_EQ(s.console->Screen().RowText(2), "6789");
}

TEST(ScreenModel, ScrollsOnRow25AndKeepsTheCursorThere) {
  Scripted s;
  for (int i = 1; i <= 25; ++i) {
    s.console->Write("row" + std::to_string(i));
    // The last row gets no line end, so all 25 rows are filled before anything has scrolled.
    if (i < 25) s.console->WriteLine();
  }
  EXPECT_EQ(s.console->Row(), 25);
  s.console->WriteLine();  // scrolls: row 1 goes, the cursor stays on row 25
  EXPECT_EQ(s.console->Row(), 25);
  EXPECT_EQ(s.console->Column(), 1);
  EXPECT_EQ(s.console->Screen().RowText(1), "row2");
  EXPECT_EQ(s.console->Screen().RowText(24), "row25");
  EXPECT_EQ(s.console->Screen().RowText(25), "");
  s.console->MoveTo(71, 25);
  // The ten characters fill columns 71 to 80 of row 25, so the wrap moves that row up to 24 and
  // leaves an empty row under the cursor.
  s.console->Write(std::string(10, 'w'));  // the wrap on row 25 scrolls as well
  EXPECT_EQ(s.console->Row(), 25);
  EXPECT_EQ(s.console->Screen().RowText(24), std::string(70, ' ') + std::string(10, 'w'));
}

TEST(ScreenModel, MovesAreClampedToTheEdges) {
  struct Case {
    int column, row, wantColumn, wantRow;
  };
  // Column and row are clamped separately: {-5, 3} corrects the column to 1 and keeps row 3.
  const Case cases[] = {{0, 0, 1, 1},     {-5, 3, 1, 3},    {81, 26, 80, 25},
                        {200, -1, 80, 1}, {40, 12, 40, 12}, {80, 25, 80, 25}};
  for (const Case& c : cases) {
    Scripted s;
    s.console->MoveTo(c.column, c.row);
    EXPECT_EQ(s.console->Column(), c.wantColumn) << c.column << "," << c.row;
    EXPECT_EQ(s.console->Row(), c.wantRow) << c.column << "," << c.row;
  }
}

TEST(ScreenModel, CursorColumnFollowsMixedWrites) {
  Scripted s;
  s.console->Write("Copia: ");
  EXPECT_EQ(s.console->Column(), 8);
  s.console->WriteNumber(1234567);
  EXPECT_EQ(s.console->Column(), 15);
  s.console->WriteChar('%');
  EXPECT_EQ(s.console->Column(), 16);
  // The field is filled with blanks on the left: "-42" in width 6 takes three blanks, which moves
  // the cursor from 16 to 22.
  s.console->WriteNumber(-42, 6);
  EXPECT_EQ(s.console->Column(), 22);
  s.console->WriteNumber(123456, 3);  // wider than the field: written whole
  EXPECT_EQ(s.console->Column(), 28);
  EXPECT_EQ(s.console->Screen().RowText(1), "Copia: 1234567%   -42123456");
}

TEST(StreamRows, PercentageOverwrittenAtTheSameColumnShowsOnlyTheFinalText) {
  Scripted s;
  s.console->Write("Copia in corso ... ");
  int column = s.console->Column();
  for (int percent : {0, 37, 99, 100}) {
    // Each round returns to column 20, just after the 19 characters of the prompt, so a new figure
    // replaces the old one in the screen row.
    s.console->MoveTo(column, s.console->Row());
    s.console->WriteNumber(percent);
    s.console->Write("%");
  }
  s.console->MoveTo(column, s.console->Row());
  // Eight characters, so the text with its two blanks covers all of the longest figure, "100%".
  // The blanks were written, so they also stay in the output.
  s.console->Write("fatto.  ");
  s.console->WriteLine();
  // No flush is needed before this check, because WriteLine sends the finished row, and none of
  // the earlier percentages went out with it.
  EXPECT_EQ(s.out, "Copia in corso ... fatto.  \n");
}

TEST(StreamRows, ClearToEndCutsTheRowAndGapsAreBlanks) {
  Scripted s;
  s.console->Write("abcdefgh");
  s.console->MoveTo(4, 1);
  s.console->ClearToEndOfLine();
  EXPECT_EQ(s.console->Column(), 4);
  s.console->MoveTo(6, 1);  // a move adds nothing by itself
  s.console->WriteLine();
  // Blanks appear only once something is written behind the gap: the 'z' at column 3 gets two in
  // front, while the move to column 6 above left the row at "abc".
  s.console->MoveTo(3, 2);
  s.console->Write("z");
  s.console->WriteLine();
  EXPECT_EQ(s.out, "abc\n  z\n");
}

TEST(StreamRows, InputWaitWritesThePartialRowOnceWithoutLineEnd) {
  Scripted s(KeyScript{"s", {}});
  s.console->Write("Confermi (S/N) ? ");
  // The prompt has no line end, so it is held back until ReadKey has to wait for a key.
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(s.console->ReadKey(), 's');
  EXPECT_EQ(s.out, "Confermi (S/N) ? ");
  // ReadKey does not echo, so the answer is written here. Only this new part is added to the row,
  // and the prompt is not sent a second time.
  s.console->Write("S");
  s.console->WriteLine();
  EXPECT_EQ(s.out, "Confermi (S/N) ? S\n");
}

}  // namespace
}  // namespace vorn
