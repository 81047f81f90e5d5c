// The screen over the in-memory device, cell by cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_fixture.h"

namespace console {

using namespace device;
namespace {

using Screen = ScreenFixture;
using Rows = std::vector<std::string>;

TEST_F(Screen, SetupReadsWindowAndAttributeAndBindsBothChannels) {
  // Both bounds are inclusive: columns 3 to 12 and rows 3 to 7 make the window of 10 by 5 cells
  // that the fixture tests below count on.
  EXPECT_EQ(WINDMINX, 3u);
  EXPECT_EQ(WINDMINY, 3u);
  EXPECT_EQ(WINDMAXX, 12u);
  EXPECT_EQ(WINDMAXY, 7u);
  EXPECT_EQ(TEXTATTR, kTextAttribute);

  EXPECT_EQ(standard_output.mode, ChannelMode::kOutput);
  EXPECT_EQ(standard_output.handle, 1);
  EXPECT_EQ(standard_output.transfer, &SCREENWRITE);
  EXPECT_EQ(standard_output.flush, &SCREENWRITE);
  EXPECT_EQ(standard_output.pos, 0);

  EXPECT_EQ(standard_input.mode, ChannelMode::kInput);
  EXPECT_EQ(standard_input.handle, 0);
  EXPECT_EQ(standard_input.transfer, &LINEREAD);
  // A null flush has to stop the test here, because the next line calls through the pointer.
  ASSERT_NE(standard_input.flush, nullptr);
  EXPECT_EQ(standard_input.flush(standard_input), 0);
  EXPECT_EQ(standard_input.pos, 0);
  EXPECT_EQ(standard_input.end, 0);
  EXPECT_EQ(standard_input.capacity, 256);

  // Moves nothing, writes nothing.
  EXPECT_EQ(device_.cursor_sets, 0u);
  EXPECT_EQ(device_.character_writes, 0u);
  EXPECT_EQ(device_.window_row_text(kWindow.top), std::string(kWidth, '#'));
}

TEST_F(Screen, ClrscrBlanksOnlyTheWindowAndHomesTheCursor) {
  // Starts away from 1,1, so that homing the cursor is a visible change.
  put_cursor(7, 4);
  CLRSCR();
  EXPECT_EQ(window_rows(), Rows(kHeight, blank_row()));
  for (int row = 1; row <= kHeight; ++row)
    for (int column = 1; column <= kWidth; ++column)
      ASSERT_EQ(window_attribute(column, row), kTextAttribute) << column << "," << row;
  EXPECT_TRUE(outside_unchanged());
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(Screen, GotoxyMovesOnlyToCellsOfTheWindow) {
  struct Row {
    uint8_t column, row;
    std::pair<int, int> expected;
  };
  // The last valid cell is 10,5; zero, column 11 and row 6 lie just outside. A rejected move
  // changes neither coordinate, so the cursor stays at 6,3.
  const Row rows[] = {
      {1, 1, {1, 1}},  {10, 5, {10, 5}}, {4, 2, {4, 2}}, {0, 1, {6, 3}},
      {11, 1, {6, 3}}, {1, 0, {6, 3}},   {1, 6, {6, 3}}, {255, 255, {6, 3}},
  };
  for (const Row& r : rows) {
    put_cursor(6, 3);
    GOTOXY(r.column, r.row);
    // The braces widen to int, since a uint8_t would be streamed as a character.
    EXPECT_EQ(cursor(), r.expected) << int{r.column} << "," << int{r.row};
  }
}

class ScreenWriting : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    // The base set-up leaves '#' in the window; clearing lets the tests compare against blank
    // rows.
    CLRSCR();
  }
};

TEST_F(ScreenWriting, PromptShowsAtOnceWithOneReadOneSetOneWrite) {
  // Clearing in SetUp has already homed the cursor, so reads and sets are compared as differences.
  // Character writes are compared as a plain total, which holds because set-up and clearing add
  // none.
  const uint32_t reads = device_.cursor_reads, sets = device_.cursor_sets;
  write(" Xn= ");
  EXPECT_EQ(window_row(1), padded(" Xn= "));
  EXPECT_EQ(cursor(), std::make_pair(6, 1));
  EXPECT_EQ(device_.cursor_reads - reads, 1u);
  EXPECT_EQ(device_.cursor_sets - sets, 1u);
  EXPECT_EQ(device_.character_writes, 1u);
  EXPECT_EQ(window_attribute(2, 1), kTextAttribute);
  EXPECT_EQ(standard_output.pos, 0);
}

TEST_F(ScreenWriting, TextWrapsAtTheRightEdgeOneRequestPerRow) {
  // 23 characters split into 10, 10 and 3, hence three write requests and the cursor in column 4
  // of row 3.
  write("0123456789abcdefghijKLM");
  EXPECT_EQ(window_rows(),
            (Rows{"0123456789", "abcdefghij", padded("KLM"), blank_row(), blank_row()}));
  EXPECT_EQ(cursor(), std::make_pair(4, 3));
  EXPECT_EQ(device_.character_writes, 3u);
  EXPECT_TRUE(outside_unchanged());
}

TEST_F(ScreenWriting, LineAsWideAsTheWindowLeavesAnEmptyRowAfterIt) {
  // The tenth character wraps at once, so the position is already at the left of row 2 when the
  // line end arrives. That line end then moves on to row 3, where the x lands.
  write("0123456789\r\n");
  write("x");
  EXPECT_EQ(window_rows(),
            (Rows{"0123456789", blank_row(), padded("x"), blank_row(), blank_row()}));
  EXPECT_EQ(cursor(), std::make_pair(2, 3));
}

TEST_F(ScreenWriting, BottomRightCellScrollsAtOnce) {
  write("top\r\n2\r\n3\r\n4\r\n");
  // Four line ends have brought the position to row 5. The tenth digit fills the bottom-right
  // cell, and the window scrolls without waiting for another character: "top" is lost and the
  // cursor stands in a blank bottom row.
  write("0123456789");
  EXPECT_EQ(window_rows(),
            (Rows{padded("2"), padded("3"), padded("4"), "0123456789", blank_row()}));
  EXPECT_EQ(cursor(), std::make_pair(1, 5));
  for (int column = 1; column <= kWidth; ++column)
    EXPECT_EQ(window_attribute(column, 5), kTextAttribute);
  EXPECT_TRUE(outside_unchanged());
}

TEST_F(ScreenWriting, WrapInTheBottomRowScrollsBeforeTheRestOfTheStatement) {
  // Byte 10 moves down without changing the column, so four of them lead to 1,5. The row then
  // fills and scrolls up to row 4, and KL starts the new bottom row.
  write("\n\n\n\nabcdefghijKL");
  EXPECT_EQ(window_rows(),
            (Rows{blank_row(), blank_row(), blank_row(), "abcdefghij", padded("KL")}));
  EXPECT_EQ(cursor(), std::make_pair(3, 5));
}

TEST_F(ScreenWriting, ControlBytesAndOtherLowBytes) {
  struct Row {
    const char* name;
    std::string bytes;
    Rows expected;
    std::pair<int, int> cursor;
  };
  // Some literals are split because a hex escape would take in a following hex digit: "\x07c" is
  // one character. The last row passes a length of 4, since its zero byte would otherwise end the
  // string.
  const Row rows[] = {
      {"7 does nothing",
       "ab\x07"
       "c",
       {padded("abc")},
       {4, 1}},
      {"8 steps back, erases nothing",
       "abc\x08\x08"
       "X",
       {padded("aXc")},
       {3, 1}},
      {"8 in the left column stays",
       "\x08\x08"
       "X",
       {padded("X")},
       {2, 1}},
      {"8 never goes up a row",
       "0123456789\x08\x08"
       "X",
       {"0123456789", padded("X")},
       {2, 2}},
      {"10 keeps the column", "ab\nc", {padded("ab"), padded("  c")}, {4, 2}},
      {"13 returns and overwrites", "abcd\rXY", {padded("XYcd")}, {3, 1}},
      {"9 takes one cell", "a\tb", {padded("a\tb")}, {4, 1}},
      {"other low bytes take one cell",
       std::string("\x01\x1b\x00\x1f", 4),
       {padded(std::string("\x01\x1b\x00\x1f", 4))},
       {5, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CLRSCR();
    write(r.bytes);
    // Compares just the rows listed in the case; rows below them are not looked at.
    for (size_t k = 0; k < r.expected.size(); ++k)
      EXPECT_EQ(window_row(static_cast<int>(k) + 1), r.expected[k]) << "row " << k + 1;
    EXPECT_EQ(cursor(), r.cursor);
  }
}

TEST_F(ScreenWriting, WritecharMovesTheWorkingPositionNotTheCursor) {
  GETSCREENCURSOR(CURRX, CURRY);
  const uint32_t sets = device_.cursor_sets;
  // From 1,1 the letters a and b advance to column 3, 10 goes down to row 2 in the same column, 13
  // returns to column 1, and c ends at 2,2. CURRX and CURRY hold that position in screen
  // coordinates, hence the window's minimum plus 1.
  for (uint8_t c : {uint8_t{'a'}, uint8_t{'b'}, uint8_t{10}, uint8_t{13}, uint8_t{'c'}})
    WRITECHAR(c);
  EXPECT_EQ(device_.cursor_sets, sets);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(CURRX, WINDMINX + 1);
  EXPECT_EQ(CURRY, WINDMINY + 1);
  EXPECT_EQ(window_rows()[1], padded("c"));
}

TEST_F(ScreenWriting, ScrollingKeepsTheLastRowsAndNeverTouchesOutside) {
  // Each line ends below itself, so the last line end leaves row 5 blank and four lines remain
  // visible, 36 to 39.
  for (int line = 0; line < 40; ++line) write("line " + std::to_string(line) + "\r\n");
  EXPECT_EQ(window_rows(), (Rows{padded("line 36"), padded("line 37"), padded("line 38"),
                                 padded("line 39"), blank_row()}));
  EXPECT_EQ(cursor(), std::make_pair(1, 5));
  EXPECT_TRUE(outside_unchanged());
}

TEST_F(ScreenWriting, FullBufferGoesOutMidStatementInOrder) {
  // 300 bytes in one statement: the buffer is handed over when full, the rest
  // follows at the flush.
  std::string text;
  for (int k = 0; k < 300; ++k) text.push_back(static_cast<char>('a' + k % 26));
  write(text);
  // 300 cells from the top-left: the window scrolled; the last 50 cells show
  // in the last 5 rows, the cursor after them at the left of a blank row.
  Rows expected;
  for (int row = 0; row < 4; ++row) expected.push_back(text.substr(260 + row * 10, 10));
  expected.push_back(blank_row());
  // Cells 260..299 sit in rows 1..4 once the window has scrolled past them.
  EXPECT_EQ(window_rows(), expected);
  EXPECT_EQ(cursor(), std::make_pair(1, 5));
  // The 300 cells fill 30 rows, but one row is split between the two hand-overs, which costs one
  // request more.
  EXPECT_EQ(device_.character_writes, 31u);  // 26 rows before the buffer was full, 5 after
  EXPECT_TRUE(outside_unchanged());
}

TEST_F(ScreenWriting, RemovelineOfAnInnerRowKeepsTheRowsAbove) {
  write("1\r\n2\r\n3\r\n4\r\n5");
  GETSCREENCURSOR(CURRX, CURRY);
  // The argument counts rows inside the window: 3 removes the row showing "3", although the window
  // itself starts at screen row 3.
  REMOVELINE(3);
  EXPECT_EQ(window_rows(), (Rows{padded("1"), padded("2"), padded("4"), padded("5"), blank_row()}));
  EXPECT_TRUE(outside_unchanged());
}

// A window of a single row: each scroll discards the row, so the text after
// the last wrap stands alone in it.
TEST(ScreenSingleRow, ScrollBlanksTheOnlyRow) {
  MemoryDevice device(8, 3, CellRect{1, 1, 5, 1}, 0x07);
  device.paint('#', 0x07);
  start_run_on(device);
  CLRSCR();
  // The window is five cells wide: "abcde" fills the row and is scrolled away, then "fgh" follows.
  // Device coordinates count from 0, so the cursor ends at column 1 + 3 = 4.
  append_bytes(standard_output, "abcdefgh");
  flush_channel(standard_output);
  EXPECT_EQ(device.window_row_text(1), "fgh  ");
  EXPECT_EQ(device.row_text(0), std::string(8, '#'));
  EXPECT_EQ(device.row_text(2), std::string(8, '#'));
  EXPECT_EQ(device.cursor().column, 4);
  EXPECT_EQ(device.cursor().row, 1);
  run::reset();
}

// Output that is not a console: every request fails; the window is the cell
// 1,1 and the working position never leaves it.
TEST(ScreenAbsent, EverythingStaysAtTheFirstCell) {
  AbsentDevice absent;
  start_run_on(absent);
  EXPECT_EQ(WINDMINX, 1u);
  EXPECT_EQ(WINDMINY, 1u);
  EXPECT_EQ(WINDMAXX, 1u);
  EXPECT_EQ(WINDMAXY, 1u);
  EXPECT_EQ(TEXTATTR, 0);
  CLRSCR();
  GOTOXY(1, 1);
  GOTOXY(2, 1);
  for (int k = 0; k < 20; ++k) {
    // Mixes printable bytes with line ends, backspace, bell and tab, because each kind moves the
    // position differently in a larger window. In a window of one cell all of them must end at
    // 1,1.
    append_bytes(standard_output, "Введите значения\r\n\x08\x07\t");
    flush_channel(standard_output);
    EXPECT_EQ(CURRX, 1u);
    EXPECT_EQ(CURRY, 1u);
  }
  WRITECHAR(10);
  WRITECHAR('x');
  EXPECT_EQ(CURRX, 1u);
  EXPECT_EQ(CURRY, 1u);
  // Failed device requests must not surface as an input/output error of the program.
  EXPECT_EQ(io_result, 0);
  run::reset();
}

}  // namespace
}  // namespace console
