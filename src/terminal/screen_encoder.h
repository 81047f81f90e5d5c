// The screen encoder: cell writes, scrolls and cursor moves in, the bytes
// that show them on a terminal out. It keeps a copy of the cells it has sent,
// so that it can redraw what a scroll moves and knows where the terminal's
// cursor stands.
//
// With cursor addressing, every byte it produces is one of:
//
//   CSI row ; column H   move the cursor (1-based). Sent before every run of
//                        cells, so the terminal never wraps or scrolls on its
//                        own: a cell written in the last column leaves a
//                        pending wrap, and the next move cancels it.
//   CSI K                erase from the cursor to the end of the row, in the
//                        terminal's default colours: blank runs that reach the
//                        right edge.
//   LF                   sent on the bottom row only: scrolls the whole screen
//                        up one row, the top row into the terminal's
//                        scrollback (CSI S loses the row in some terminals).
//   glyphs               each cell's code page 866 byte as its character in
//                        the terminal's encoding; no control byte of the
//                        program's data or of typed keys is ever sent raw.
//
// In plain mode, for terminals that cannot address the cursor, it produces no
// escape sequence at all: the characters, CR LF where a later row begins, BS
// to go back along a row, and the cells already shown to go forward along it.
// Blanks written over blanks produce nothing.
//
// No colour, no mode of the terminal's output is changed; the terminal's own
// default colours show every cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/device.h"
#include "terminal/encoding.h"

namespace terminal {

class ScreenEncoder {
 public:
  enum class Mode : uint8_t { kCursorAddressing, kPlain };

  // Appends to out; the caller sends and clears it.
  ScreenEncoder(std::string& out, const Encoding& encoding) : out_(out), encoding_(encoding) {}

  // A blank screen of columns × rows, the cursor at the top left, the
  // terminal's cursor not known.
  void open(int16_t columns, int16_t rows, Mode mode);
  // The window now has this size. lines_up: how many rows the terminal moved
  // its lines up to keep its cursor inside a window that lost rows.
  void resize(int16_t columns, int16_t rows, int lines_up);
  // The terminal's cursor was found here (0-based): ours follows, kept
  // inside the window.
  void cursor_found_at(int column, int row);
  // The terminal's cursor may stand anywhere: the next run of cells moves first.
  void forget_terminal_cursor() { at_column_ = -1; }

  int16_t columns() const { return columns_; }
  int16_t rows() const { return rows_; }
  Mode mode() const { return mode_; }
  device::ScreenInfo info() const;

  void set_cursor(device::CellPosition at);
  void fill(uint8_t character, uint32_t count, device::CellPosition from);
  void write(const uint8_t* bytes, uint32_t count, device::CellPosition from);
  void scroll(const device::CellRect& source, const device::CellRect& clip,
              device::CellPosition destination, uint8_t fill);

  // Moves the lines on the screen up into the terminal's scrollback: the given
  // number of line feeds from the bottom row. Nothing in plain mode.
  void push_into_scrollback(int lines);

 private:
  bool inside(int column, int row) const {
    return column >= 0 && row >= 0 && column < columns_ && row < rows_;
  }
  size_t index(int column, int row) const { return size_t(row) * size_t(columns_) + column; }
  // Cells are only kept while the copy could be allocated; without it every
  // cell reads as a blank and nothing is redrawn.
  uint8_t cell(int column, int row) const {
    return cells_.empty() ? uint8_t(' ') : cells_[index(column, row)];
  }
  void store(int column, int row, const uint8_t* bytes, uint32_t count);
  bool allocate(std::vector<uint8_t>& cells, int16_t columns, int16_t rows);

  bool blank(int column, int row, uint32_t count) const;
  void append(const char* bytes, size_t length) { out_.append(bytes, length); }
  void append_glyph(uint8_t byte) { append(encoding_.glyph[byte], encoding_.glyph_length[byte]); }
  // The glyphs of count cells of a row, from the copy.
  void append_glyphs(int column, int row, uint32_t count);
  // Where the terminal's cursor stands after count glyphs from column.
  void advance(int column, uint32_t count);
  void move(int column, int row);
  void put(int column, int row, uint32_t count);
  void plain_move(int column, int row);
  void line_feed_scroll(uint8_t fill);

  std::string& out_;
  const Encoding& encoding_;
  Mode mode_ = Mode::kCursorAddressing;
  int16_t columns_ = 0;
  int16_t rows_ = 0;
  device::CellPosition cursor_;
  // Where the terminal's cursor stands; -1: not known. In plain mode the
  // row may lie above the window: the line the output is on scrolled away.
  int at_column_ = -1;
  int at_row_ = -1;
  std::vector<uint8_t> cells_;  // the window's characters, as last sent
};

}  // namespace terminal
