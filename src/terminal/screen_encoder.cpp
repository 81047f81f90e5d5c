#include "terminal/screen_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace terminal {

using device::CellPosition;
using device::CellRect;
using device::ScreenInfo;

namespace {

CellRect intersect(const CellRect& a, const CellRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

bool empty(const CellRect& r) { return r.left > r.right || r.top > r.bottom; }

bool contains(const CellRect& r, int column, int row) {
  return column >= r.left && column <= r.right && row >= r.top && row <= r.bottom;
}

}  // namespace

bool ScreenEncoder::allocate(std::vector<uint8_t>& cells, int16_t columns, int16_t rows) {
  try {
    cells.assign(size_t(columns) * size_t(rows), ' ');
    return true;
  } catch (const std::bad_alloc&) {
    // A window too large for the memory left: the screen goes on without its
    // copy (a scroll other than the whole screen's then redraws nothing).
    std::vector<uint8_t>().swap(cells);
    return false;
  }
}

void ScreenEncoder::open(int16_t columns, int16_t rows, Mode mode) {
  mode_ = mode;
  columns_ = columns;
  rows_ = rows;
  cursor_ = {};
  allocate(cells_, columns, rows);
  // A plain terminal is taken to stand at the start of a line.
  at_column_ = mode == Mode::kPlain ? 0 : -1;
  at_row_ = mode == Mode::kPlain ? 0 : -1;
}

void ScreenEncoder::resize(int16_t columns, int16_t rows, int lines_up) {
  std::vector<uint8_t> resized;
  if (!cells_.empty() && allocate(resized, columns, rows)) {
    const int keep_columns = std::min(columns, columns_);
    for (int row = 0; row < rows; ++row) {
      const int from = row + lines_up;
      if (from < 0 || from >= rows_) continue;
      std::memcpy(&resized[size_t(row) * size_t(columns)], &cells_[index(0, from)],
                  size_t(keep_columns));
    }
  } else {
    allocate(resized, columns, rows);
  }
  cells_.swap(resized);
  columns_ = columns;
  rows_ = rows;
  // The cursor moves with its line and stays inside the window; where the
  // terminal's own cursor went is not known until it is asked.
  cursor_ = {int16_t(std::clamp<int>(cursor_.column, 0, columns - 1)),
             int16_t(std::clamp<int>(cursor_.row - lines_up, 0, rows - 1))};
  if (mode_ == Mode::kCursorAddressing) at_column_ = -1;
}

void ScreenEncoder::cursor_found_at(int column, int row) {
  column = std::clamp(column, 0, columns_ - 1);
  row = std::clamp(row, 0, rows_ - 1);
  cursor_ = {int16_t(column), int16_t(row)};
  at_column_ = column;
  at_row_ = row;
}

ScreenInfo ScreenEncoder::info() const {
  ScreenInfo info;
  info.cursor = cursor_;
  info.attribute = 0x07;  // the classic default; cells show the terminal's own colours
  info.window = {0, 0, int16_t(columns_ - 1), int16_t(rows_ - 1)};
  return info;
}

void ScreenEncoder::set_cursor(CellPosition at) {
  if (!inside(at.column, at.row)) return;
  cursor_ = at;
  if (mode_ == Mode::kPlain) {
    plain_move(at.column, at.row);
  } else {
    move(at.column, at.row);
  }
}

void ScreenEncoder::store(int column, int row, const uint8_t* bytes, uint32_t count) {
  if (!cells_.empty()) std::memcpy(&cells_[index(column, row)], bytes, count);
}

void ScreenEncoder::fill(uint8_t character, uint32_t count, CellPosition from) {
  if (!inside(from.column, from.row)) return;
  int column = from.column;
  for (int row = from.row; row < rows_ && count > 0; ++row, column = 0) {
    const uint32_t run = std::min<uint32_t>(count, uint32_t(columns_ - column));
    count -= run;
    if (mode_ == Mode::kPlain && character == ' ' && blank(column, row, run)) continue;
    if (!cells_.empty()) std::memset(&cells_[index(column, row)], character, run);
    if (mode_ == Mode::kPlain) {
      plain_move(column, row);
    } else if (character == ' ' && column + int(run) == columns_) {
      move(column, row);
      append("\x1b[K", 3);
      continue;
    } else {
      move(column, row);
    }
    for (uint32_t i = 0; i < run; ++i) append_glyph(character);
    advance(column, run);
  }
}

void ScreenEncoder::write(const uint8_t* bytes, uint32_t count, CellPosition from) {
  if (!inside(from.column, from.row)) return;
  int column = from.column;
  for (int row = from.row; row < rows_ && count > 0; ++row, column = 0) {
    const uint32_t run = std::min<uint32_t>(count, uint32_t(columns_ - column));
    store(column, row, bytes, run);
    if (mode_ == Mode::kPlain) {
      plain_move(column, row);
    } else {
      move(column, row);
    }
    for (uint32_t i = 0; i < run; ++i) append_glyph(bytes[i]);
    advance(column, run);
    bytes += run;
    count -= run;
  }
}

bool ScreenEncoder::blank(int column, int row, uint32_t count) const {
  for (uint32_t i = 0; i < count; ++i)
    if (cell(column + int(i), row) != ' ') return false;
  return true;
}

void ScreenEncoder::advance(int column, uint32_t count) {
  at_column_ = column + int(count);
  // A pending wrap does not count as standing anywhere: the next run moves
  // first. A plain terminal is simply past the row's end.
  if (mode_ == Mode::kCursorAddressing && at_column_ >= columns_) at_column_ = -1;
}

void ScreenEncoder::scroll(const CellRect& source_rect, const CellRect& clip_rect,
                           CellPosition destination, uint8_t fill) {
  const CellRect screen{0, 0, int16_t(columns_ - 1), int16_t(rows_ - 1)};
  const CellRect source = intersect(source_rect, screen);
  const CellRect clip = intersect(clip_rect, screen);
  if (empty(source) || empty(clip)) return;

  // The whole screen up by one row: a line feed on the bottom row, which
  // keeps the top row in the terminal's scrollback.
  if (source.left == 0 && source.right == screen.right && source.top == 1 &&
      source.bottom == screen.bottom && destination.column == 0 && destination.row == 0 &&
      clip.left == 0 && clip.right == screen.right && clip.top == 0 &&
      clip.bottom == screen.bottom) {
    line_feed_scroll(fill);
    return;
  }

  // Any other rectangle: move the cells in the copy, then redraw the rows of
  // the clip rectangle that changed. Without a copy nothing can be redrawn.
  if (cells_.empty()) return;
  const std::vector<uint8_t> before = cells_;
  const int dx = destination.column - source.left;
  const int dy = destination.row - source.top;
  for (int row = clip.top; row <= clip.bottom; ++row) {
    bool changed = false;
    for (int column = clip.left; column <= clip.right; ++column) {
      uint8_t value = before[index(column, row)];
      if (contains(source, column - dx, row - dy)) {
        value = before[index(column - dx, row - dy)];
      } else if (contains(source, column, row)) {
        value = fill;
      }
      if (value != cells_[index(column, row)]) {
        cells_[index(column, row)] = value;
        changed = true;
      }
    }
    if (changed && mode_ != Mode::kPlain) put(clip.left, row, uint32_t(clip.right - clip.left + 1));
  }
}

void ScreenEncoder::line_feed_scroll(uint8_t fill) {
  if (!cells_.empty()) {
    std::memmove(cells_.data(), &cells_[index(0, 1)], size_t(columns_) * size_t(rows_ - 1));
    std::memset(&cells_[index(0, rows_ - 1)], fill, size_t(columns_));
  }
  if (mode_ == Mode::kPlain) {
    // The line the output is on moves up with the screen; the next row
    // written below it begins with a line end.
    --at_row_;
    return;
  }
  move(0, rows_ - 1);
  append("\n", 1);
  at_column_ = -1;  // output processing may or may not have returned the carriage
  if (fill != ' ') put(0, rows_ - 1, uint32_t(columns_));
}

void ScreenEncoder::push_into_scrollback(int lines) {
  if (mode_ == Mode::kPlain || lines <= 0) return;
  lines = std::min<int>(lines, rows_);
  if (!cells_.empty()) {
    std::memmove(cells_.data(), &cells_[index(0, lines)], size_t(columns_) * size_t(rows_ - lines));
    std::memset(&cells_[index(0, rows_ - lines)], ' ', size_t(columns_) * size_t(lines));
  }
  move(0, rows_ - 1);
  append(std::string(size_t(lines), '\n').data(), size_t(lines));
  at_column_ = -1;
}

void ScreenEncoder::append_glyphs(int column, int row, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) append_glyph(cell(column + int(i), row));
}

// Moves the terminal's cursor unless it already stands there (a pending wrap
// does not count as standing anywhere).
void ScreenEncoder::move(int column, int row) {
  if (column == at_column_ && row == at_row_) return;
  char sequence[24];
  int length = 0;
  const auto number = [&](int value) {
    char digits[8];
    int count = 0;
    do digits[count++] = char('0' + value % 10);
    while ((value /= 10) > 0);
    while (count > 0) sequence[length++] = digits[--count];
  };
  sequence[length++] = '\x1b';
  sequence[length++] = '[';
  number(row + 1);
  sequence[length++] = ';';
  number(column + 1);
  sequence[length++] = 'H';
  append(sequence, size_t(length));
  at_column_ = column;
  at_row_ = row;
}

// Shows count cells of one row from the copy.
void ScreenEncoder::put(int column, int row, uint32_t count) {
  move(column, row);
  append_glyphs(column, row, count);
  advance(column, count);
}

void ScreenEncoder::plain_move(int column, int row) {
  if (row != at_row_) {
    const int lines = std::min<int>(row > at_row_ ? row - at_row_ : 1, rows_);
    for (int i = 0; i < lines; ++i) append("\r\n", 2);
    at_row_ = row;
    at_column_ = 0;
  }
  if (at_column_ < 0) {
    append("\r", 1);
    at_column_ = 0;
  }
  if (column < at_column_) {
    for (int i = column; i < at_column_; ++i) append("\b", 1);
  } else if (column > at_column_) {
    append_glyphs(at_column_, row, uint32_t(column - at_column_));
  }
  at_column_ = column;
}

}  // namespace terminal
