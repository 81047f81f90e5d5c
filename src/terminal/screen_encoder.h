// The screen encoder: cell writes, scrolls and cursor moves in, the bytes
// that show them on a terminal out. It keeps a copy of the cells it has sent
// and follows where the terminal's cursor stands.
//
// The bytes move the cursor only relative to where it stands, as a
// line-oriented program's do, so that bytes still on their way when the
// window changes, or when the shell writes during a stop, land where the
// terminal's cursor then is, in the window as it then is. With cursor
// addressing, every byte it produces is one of:
//
//   glyphs               each cell's code page 866 byte as its character in
//                        the terminal's encoding; no control byte of the
//                        program's data or of typed keys is ever sent raw. A
//                        glyph in the last column leaves the cursor there with
//                        a wrap pending; the next move starts with CR.
//   CR, CR LF            to the row's start; to the start of the next row.
//                        LF on the bottom row scrolls the screen up one row,
//                        the top row into the terminal's scrollback (CSI S
//                        loses the row in some terminals). CR comes first
//                        whether or not output processing adds it.
//   BS                   one column left (up to four of them).
//   CSI n D, CSI n C     n columns left, right (CSI C for one).
//   CSI n A              n rows up: only where the program asks for a place
//                        above the cursor (the clear at start, a redraw).
//   CSI K                erase from the cursor to the end of the row, in the
//                        terminal's default colours: blank runs that reach the
//                        right edge.
//   CSI J                erase from the cursor to the end of the screen: the
//                        line being edited, redrawn at a new width.
//
// No absolute address is ever sent. In plain mode, for terminals that cannot
// move the cursor at all, it produces no escape sequence: the characters, CR
// LF where a later row begins, BS to go back along a row, and the cells
// already shown to go forward along it. Blanks written over blanks produce
// nothing.
//
// No colour, no mode of the terminal's output is changed; the terminal's own
// default colours show every cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "device/device.h"

namespace terminal {

class ScreenEncoder {
 public:
  enum class Mode : uint8_t { kCursorAddressing, kPlain };

  // Appends to out; the caller sends and clears it.
  ScreenEncoder(std::string& out, const base::Encoding& encoding)
      : out_(out), encoding_(encoding) {}

  // A blank screen of columns × rows, the cursor at the top left. The
  // terminal's cursor is taken to stand there too until the first cells.
  void open(int16_t columns, int16_t rows, Mode mode);

  // Before the run's first cells: the lines on the screen move up into the
  // terminal's scrollback with line feeds, and the terminal's cursor then
  // stands at the start of the bottom row. found: where the terminal said
  // its cursor stands (the lines down to it move up); null when it did not
  // say (every line down to it moves up, and its own). Nothing in plain mode.
  void push_into_scrollback(const device::CellPosition* found);

  // What the device learnt when the window changed size or the run went on
  // after a stop.
  struct Sync {
    int16_t columns = 0;  // the window now
    int16_t rows = 0;
    bool found = false;  // the terminal said where its cursor stands:
    device::CellPosition cursor;
    bool resumed = false;  // the run went on after a stop
    // Bytes gathered before the stop went out after it, from where the
    // terminal's cursor then stood: only a different column shows that the
    // shell moved the cursor.
    bool sent_after_resume = false;
  };
  // The screen follows the terminal: the copy keeps the cursor's row with
  // its content. After a stop during which the cursor moved, the line the
  // cursor is on (its prompt and what was typed, a row begun) is shown again
  // where the cursor now is, on a line of its own below what the shell
  // wrote; after a change of width, it is redrawn in place at the new width.
  void sync(const Sync& sync);

  // The terminal shows nothing of the line the cursor is on: its cursor
  // stands at the start of a row the output did not wrap into.
  bool at_line_start() const;

  // The window changed size while nothing of the line being written was on
  // the screen (found: where the terminal's cursor stands, the start of that
  // line). The line is written there at the new width.
  void start_line_again(const Sync& sync);

  // After a continue: the shell may have written anything meanwhile and left
  // its cursor anywhere. A row of blanks then CR brings the cursor to the
  // start of a fresh line (the blanks end on the row the cursor is on when it
  // stands at its start, and wrap onto the next otherwise); whole_lines (bytes
  // gathered before the stop, from a line start) go out there, then the line
  // being written is shown whole from its first character. With text_above,
  // an empty line being written brings the line above it along: the text a
  // wait at its start stands for. Cursor addressing only. Where in the bytes
  // the fresh line starts (whole_lines with it).
  size_t resume(int16_t columns, int16_t rows, bool text_above, const std::string& whole_lines);

  // The cells of the lines-th logical line above the one the terminal's
  // cursor is on (1: the one right above); empty where the copy does not
  // reach that far.
  std::vector<uint8_t> line_before(int lines) const;
  // Cells as bytes that show them from a line start, wrapped at the width
  // (CR LF), ending with CR LF; nothing for no cells.
  std::string line_glyphs(const std::vector<uint8_t>& cells) const;

  int16_t columns() const { return columns_; }
  int16_t rows() const { return rows_; }
  Mode mode() const { return mode_; }
  device::ScreenInfo info() const;

  void set_cursor(device::CellPosition at);
  void fill(uint8_t character, uint32_t count, device::CellPosition from);
  void write(const uint8_t* bytes, uint32_t count, device::CellPosition from);
  void scroll(const device::CellRect& source, const device::CellRect& clip,
              device::CellPosition destination, uint8_t fill);

 private:
  // The logical line the cursor is on: its rows from the last one the
  // output did not wrap into, their cells up to the last one written or the
  // cursor, and the cursor's place among them.
  struct Line {
    std::vector<uint8_t> cells;
    uint32_t cursor = 0;
    int rows_above = 0;  // rows of the line above the cursor's
  };

  bool inside(int column, int row) const {
    return column >= 0 && row >= 0 && column < columns_ && row < rows_;
  }
  // The copy is a ring of rows: a scroll moves where its first row is and
  // blanks one row, whatever the size of the window.
  size_t physical_row(int row) const { return (size_t(top_) + size_t(row)) % size_t(rows_); }
  uint8_t* row_cells(int row) { return &cells_[physical_row(row) * size_t(columns_)]; }
  const uint8_t* row_cells(int row) const { return &cells_[physical_row(row) * size_t(columns_)]; }
  // Cells are only kept while the copy could be allocated; without it every
  // cell reads as a blank and nothing is redrawn.
  bool has_copy() const { return !cells_.empty(); }
  uint8_t cell(int column, int row) const {
    return has_copy() ? row_cells(row)[column] : uint8_t(' ');
  }
  uint8_t& wrapped_into(int row) { return wrapped_into_[physical_row(row)]; }
  uint8_t wrapped_into(int row) const { return wrapped_into_[physical_row(row)]; }
  void store(int column, int row, const uint8_t* bytes, uint32_t count);
  void blank_rows(int from_row);
  // The window's new size; lines_up: how far the rows move up (negative:
  // down), the cursor's row with them.
  void resize(int16_t columns, int16_t rows, int lines_up);

  bool blank(int column, int row, uint32_t count) const;
  void append(const char* bytes, size_t length) { out_.append(bytes, length); }
  void append_sequence(int count, char final_byte);
  void append_glyph(uint8_t byte) { append(encoding_.glyph[byte], encoding_.glyph_length[byte]); }
  // The glyphs of count cells of a row, from the copy.
  void append_glyphs(int column, int row, uint32_t count);
  bool wrap_pending() const { return at_column_ >= columns_; }
  // Where the terminal's cursor stands after count glyphs from column.
  void advance(int column, uint32_t count) { at_column_ = column + int(count); }
  void move(int column, int row);
  void move_along_row(int column);
  void put(int column, int row, uint32_t count);
  void plain_move(int column, int row);
  void line_feed_scroll(uint8_t fill);

  Line cursor_line() const;
  // The logical line whose last row is row, trimmed, the cursor after it.
  Line line_ending_at(int row) const;
  // The rows of the logical line that holds row 0 which scrolled off the
  // copy's top; only while row 0 is one the output wrapped into.
  void append_rows_above_the_copy(Line& line, int first_row) const;
  // To the start of the row below the cursor, scrolling on the bottom row.
  void new_row();
  // Writes the line from the start of the cursor's row as the screen writes
  // text: wrapped at the last column, scrolled at the bottom; the cursor
  // then goes to its place in it.
  void redraw(const Line& line);

  std::string& out_;
  const base::Encoding& encoding_;
  Mode mode_ = Mode::kCursorAddressing;
  int16_t columns_ = 0;
  int16_t rows_ = 0;
  device::CellPosition cursor_;
  // Where the terminal's cursor stands; a column of columns_ is the last
  // one with a wrap pending. In plain mode the row may lie above the window:
  // the line the output is on scrolled away.
  int at_column_ = 0;
  int at_row_ = 0;
  std::vector<uint8_t> cells_;  // the window's characters, as last sent
  int top_ = 0;                 // the physical row of row 0
  // Per row: the output went on into it from the end of the row above.
  std::vector<uint8_t> wrapped_into_;
  // The cells of a line taller than the window that scrolled off the top,
  // oldest first: a line redrawn after a stop starts at its first character.
  std::vector<uint8_t> overflow_;
  static constexpr size_t kMaxOverflow = 4096;
};

}  // namespace terminal
