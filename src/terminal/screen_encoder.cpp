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

// A window too large for the memory left: the screen goes on without its copy
// (a scroll other than the whole screen's, and a redraw, then show nothing).
template <class Cells>
bool allocate(Cells& cells, size_t count, uint8_t value) {
  try {
    cells.assign(count, value);
    return true;
  } catch (const std::bad_alloc&) {
    Cells().swap(cells);
    return false;
  }
}

}  // namespace

void ScreenEncoder::open(int16_t columns, int16_t rows, Mode mode) {
  mode_ = mode;
  columns_ = columns;
  rows_ = rows;
  cursor_ = {};
  top_ = 0;
  allocate(cells_, size_t(columns) * size_t(rows), ' ');
  allocate(wrapped_into_, size_t(rows), 0);
  // A plain terminal is taken to stand at the start of a line; one that
  // moves its cursor is found out before the first cells.
  at_column_ = 0;
  at_row_ = 0;
}

void ScreenEncoder::blank_rows(int from_row) {
  if (from_row <= 0) overflow_.clear();
  for (int row = std::max(from_row, 0); row < rows_; ++row) {
    if (has_copy()) std::memset(row_cells(row), ' ', size_t(columns_));
    if (!wrapped_into_.empty()) wrapped_into(row) = 0;
  }
}

void ScreenEncoder::resize(int16_t columns, int16_t rows, int lines_up) {
  std::vector<uint8_t> cells;
  std::vector<uint8_t> wrapped;
  const bool kept = allocate(cells, size_t(columns) * size_t(rows), ' ') && has_copy();
  allocate(wrapped, size_t(rows), 0);
  const size_t keep_columns = size_t(std::min(columns, columns_));
  for (int row = 0; row < rows; ++row) {
    const int from = row + lines_up;
    if (from < 0 || from >= rows_) continue;
    if (kept) std::memcpy(&cells[size_t(row) * size_t(columns)], row_cells(from), keep_columns);
    if (!wrapped.empty() && !wrapped_into_.empty()) wrapped[size_t(row)] = wrapped_into(from);
  }
  cells_.swap(cells);
  wrapped_into_.swap(wrapped);
  if (lines_up != 0) overflow_.clear();
  top_ = 0;
  columns_ = columns;
  rows_ = rows;
  // The cursor moves with its line and stays inside the window.
  cursor_ = {int16_t(std::clamp<int>(cursor_.column, 0, columns - 1)),
             int16_t(std::clamp<int>(cursor_.row - lines_up, 0, rows - 1))};
}

void ScreenEncoder::push_into_scrollback(const CellPosition* found) {
  if (mode_ == Mode::kPlain) return;
  blank_rows(0);
  top_ = 0;
  cursor_ = {};
  if (found != nullptr) {
    // The rows down to the cursor's, its own too unless it stands at its start.
    at_column_ = std::clamp<int>(found->column, 0, columns_ - 1);
    at_row_ = std::clamp<int>(found->row, 0, rows_ - 1);
    const int lines = at_row_ + (at_column_ > 0 ? 1 : 0);
    if (lines == 0) return;
    append("\r", 1);
    out_.append(size_t(rows_ - 1 - at_row_ + lines), '\n');
  } else {
    // From wherever the cursor stands: down to the bottom row, then every
    // line down to the cursor's scrolls away.
    append("\r", 1);
    out_.append(size_t(rows_), '\n');
  }
  at_column_ = 0;
  at_row_ = rows_ - 1;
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
  if (has_copy()) std::memcpy(row_cells(row) + column, bytes, count);
}

void ScreenEncoder::fill(uint8_t character, uint32_t count, CellPosition from) {
  if (!inside(from.column, from.row)) return;
  int column = from.column;
  for (int row = from.row; row < rows_ && count > 0; ++row, column = 0) {
    const uint32_t run = std::min<uint32_t>(count, uint32_t(columns_ - column));
    count -= run;
    if (mode_ == Mode::kPlain && character == ' ' && blank(column, row, run)) continue;
    if (has_copy()) std::memset(row_cells(row) + column, character, run);
    if (mode_ == Mode::kPlain) {
      plain_move(column, row);
    } else {
      move(column, row);
      if (character == ' ' && column + int(run) == columns_) {
        append("\x1b[K", 3);
        continue;
      }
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
  if (!has_copy()) return;
  const int width = source.right - source.left + 1;
  std::vector<uint8_t> moved;
  if (!allocate(moved, size_t(width) * size_t(source.bottom - source.top + 1), ' ')) return;
  for (int row = source.top; row <= source.bottom; ++row)
    std::memcpy(&moved[size_t(row - source.top) * size_t(width)], row_cells(row) + source.left,
                size_t(width));
  const int dx = destination.column - source.left;
  const int dy = destination.row - source.top;
  for (int row = clip.top; row <= clip.bottom; ++row) {
    bool changed = false;
    uint8_t* cells = row_cells(row);
    for (int column = clip.left; column <= clip.right; ++column) {
      uint8_t value = cells[column];
      if (contains(source, column - dx, row - dy)) {
        value = moved[size_t(row - dy - source.top) * size_t(width) + size_t(column - dx) -
                      size_t(source.left)];
      } else if (contains(source, column, row)) {
        value = fill;
      }
      if (value != cells[column]) {
        cells[column] = value;
        changed = true;
      }
    }
    if (changed && mode_ != Mode::kPlain) put(clip.left, row, uint32_t(clip.right - clip.left + 1));
  }
}

void ScreenEncoder::line_feed_scroll(uint8_t fill) {
  // Where the row that now comes up at the bottom begins: in the output's
  // wrap from the bottom row, or on a line of its own.
  bool wrapped = false;
  if (mode_ == Mode::kCursorAddressing) {
    if (at_row_ == rows_ - 1) {
      wrapped = wrap_pending();
    } else {
      move(0, rows_ - 1);
    }
    if (at_column_ != 0) append("\r", 1);
    append("\n", 1);
    at_column_ = 0;
    at_row_ = rows_ - 1;
  } else {
    // The line the output is on moves up with the screen; the next row
    // written below it begins with a line end.
    --at_row_;
  }
  // The top row leaves the copy: kept while the line it belongs to goes on
  // into the row that becomes the top.
  const bool line_goes_on = !wrapped_into_.empty() && (rows_ > 1 ? wrapped_into(1) != 0 : wrapped);
  if (line_goes_on && has_copy()) {
    // Past the limit the line is shown again from a later row.
    if (overflow_.size() + size_t(columns_) > kMaxOverflow) overflow_.clear();
    overflow_.insert(overflow_.end(), row_cells(0), row_cells(0) + columns_);
  } else if (!overflow_.empty()) {
    overflow_.clear();
  }
  top_ = (top_ + 1) % rows_;
  if (has_copy()) std::memset(row_cells(rows_ - 1), fill, size_t(columns_));
  if (!wrapped_into_.empty()) wrapped_into(rows_ - 1) = wrapped ? 1 : 0;
  if (mode_ == Mode::kCursorAddressing && fill != ' ') put(0, rows_ - 1, uint32_t(columns_));
}

void ScreenEncoder::append_glyphs(int column, int row, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) append_glyph(cell(column + int(i), row));
}

void ScreenEncoder::append_sequence(int count, char final_byte) {
  char sequence[16];
  int length = 0;
  sequence[length++] = '\x1b';
  sequence[length++] = '[';
  if (count > 1) {
    char digits[8];
    int digit_count = 0;
    do digits[digit_count++] = char('0' + count % 10);
    while ((count /= 10) > 0);
    while (digit_count > 0) sequence[length++] = digits[--digit_count];
  }
  sequence[length++] = final_byte;
  append(sequence, size_t(length));
}

// Moves the terminal's cursor, relative to where it stands, unless it
// already stands there (a pending wrap does not count as standing anywhere).
void ScreenEncoder::move(int column, int row) {
  if (column == at_column_ && row == at_row_) return;
  const bool wrapped = wrap_pending();
  if (wrapped) {
    append("\r", 1);
    at_column_ = 0;
  }
  if (row > at_row_) {
    if (at_column_ != 0) append("\r", 1);
    for (int next = at_row_ + 1; next <= row; ++next) {
      append("\n", 1);
      if (!wrapped_into_.empty()) wrapped_into(next) = wrapped && next == at_row_ + 1 ? 1 : 0;
    }
    at_column_ = 0;
    at_row_ = row;
  } else if (row < at_row_) {
    append_sequence(at_row_ - row, 'A');
    at_row_ = row;
  }
  move_along_row(column);
}

void ScreenEncoder::move_along_row(int column) {
  if (column == at_column_) return;
  if (column == 0) {
    append("\r", 1);
  } else if (column < at_column_ && at_column_ - column <= 4) {
    for (int i = column; i < at_column_; ++i) append("\b", 1);
  } else if (column < at_column_) {
    append_sequence(at_column_ - column, 'D');
  } else {
    append_sequence(column - at_column_, 'C');
  }
  at_column_ = column;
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
  if (column < at_column_) {
    for (int i = column; i < at_column_; ++i) append("\b", 1);
  } else if (column > at_column_) {
    append_glyphs(at_column_, row, uint32_t(column - at_column_));
  }
  at_column_ = column;
}

void ScreenEncoder::append_rows_above_the_copy(Line& line, int first_row) const {
  if (first_row == 0 && wrapped_into(0)) line.cells = overflow_;
}

ScreenEncoder::Line ScreenEncoder::cursor_line() const {
  Line line;
  if (!has_copy() || wrapped_into_.empty()) return line;
  int first = cursor_.row;
  while (first > 0 && wrapped_into(first)) --first;
  append_rows_above_the_copy(line, first);
  const uint32_t before = uint32_t(line.cells.size());
  line.rows_above = cursor_.row - first;
  for (int row = first; row < cursor_.row; ++row)
    line.cells.insert(line.cells.end(), row_cells(row), row_cells(row) + columns_);
  const uint8_t* cells = row_cells(cursor_.row);
  int end = columns_;
  while (end > cursor_.column && cells[end - 1] == ' ') --end;
  line.cells.insert(line.cells.end(), cells, cells + end);
  line.cursor = before + uint32_t(line.rows_above) * uint32_t(columns_) + uint32_t(cursor_.column);
  return line;
}

ScreenEncoder::Line ScreenEncoder::line_ending_at(int last) const {
  Line line;
  if (!has_copy() || wrapped_into_.empty() || last < 0 || last >= rows_) return line;
  int first = last;
  while (first > 0 && wrapped_into(first)) --first;
  append_rows_above_the_copy(line, first);
  line.rows_above = last - first;
  for (int row = first; row <= last; ++row)
    line.cells.insert(line.cells.end(), row_cells(row), row_cells(row) + columns_);
  while (!line.cells.empty() && line.cells.back() == ' ') line.cells.pop_back();
  line.cursor = uint32_t(line.cells.size());
  return line;
}

void ScreenEncoder::new_row() {
  if (cursor_.row == rows_ - 1) {
    line_feed_scroll(' ');
  } else {
    ++cursor_.row;
    move(0, cursor_.row);
  }
  cursor_.column = 0;
}

void ScreenEncoder::redraw(const Line& line) {
  int first_row = at_row_;  // moves up as the screen scrolls
  cursor_ = {0, int16_t(at_row_)};
  size_t done = 0;
  while (done < line.cells.size()) {
    const uint32_t run =
        std::min<uint32_t>(uint32_t(line.cells.size() - done), uint32_t(columns_ - cursor_.column));
    write(&line.cells[done], run, cursor_);
    done += run;
    cursor_.column = int16_t(cursor_.column + run);
    if (cursor_.column < columns_) continue;
    // The screen wraps as soon as the last column is written.
    cursor_.column = 0;
    if (cursor_.row == rows_ - 1) {
      line_feed_scroll(' ');
      --first_row;
    } else {
      ++cursor_.row;
    }
  }
  const int row = std::clamp<int>(first_row + int(line.cursor / uint32_t(columns_)), 0, rows_ - 1);
  cursor_ = {int16_t(line.cursor % uint32_t(columns_)), int16_t(row)};
  move(cursor_.column, cursor_.row);
}

void ScreenEncoder::sync(const Sync& sync) {
  const Line line = mode_ == Mode::kCursorAddressing && sync.found ? cursor_line() : Line{};
  const CellPosition before = cursor_;
  const int16_t columns_before = columns_;
  if (!sync.found) {
    // The cursor is taken to have moved with its line, kept inside the window.
    const int lines_up = std::max(0, before.row - (sync.rows - 1));
    resize(sync.columns, sync.rows, lines_up);
    if (mode_ == Mode::kCursorAddressing) {
      at_column_ = cursor_.column;
      at_row_ = cursor_.row;
    } else {
      at_row_ -= lines_up;
    }
    return;
  }
  const int column = std::clamp<int>(sync.cursor.column, 0, sync.columns - 1);
  const int row = std::clamp<int>(sync.cursor.row, 0, sync.rows - 1);
  const bool moved =
      sync.resumed && (column != before.column || (!sync.sent_after_resume && row != before.row));
  resize(sync.columns, sync.rows, before.row - row);
  cursor_ = {int16_t(column), int16_t(row)};
  at_column_ = column;
  at_row_ = row;
  if (mode_ != Mode::kCursorAddressing) return;

  if (moved) {
    // What the shell wrote is not in the copy; the line goes below it.
    blank_rows(0);
    if (column > 0) {
      if (at_row_ == rows_ - 1) {
        line_feed_scroll(' ');
      } else {
        move(0, at_row_ + 1);
      }
    }
    redraw(line);
  } else if (sync.columns != columns_before && !line.cells.empty()) {
    // Back to the line's first row: a terminal that rewraps its lines at the
    // new width shows the cursor where the rewrapped line has it, one that
    // cuts them keeps the rows as they were.
    const int clipped_column = std::min<int>(before.column, sync.columns - 1);
    const int rewrapped_column = int(line.cursor % uint32_t(sync.columns));
    int up = line.rows_above;
    if (column == rewrapped_column && column != clipped_column)
      up = int(line.cursor / uint32_t(sync.columns));
    up = std::min(up, at_row_);
    if (up > 0) append_sequence(up, 'A');
    at_row_ -= up;
    if (at_column_ != 0) append("\r", 1);
    at_column_ = 0;
    append("\x1b[J", 3);
    blank_rows(at_row_);
    redraw(line);
  }
}

std::vector<uint8_t> ScreenEncoder::line_before(int lines) const {
  if (!has_copy() || wrapped_into_.empty() || at_row_ < 0 || at_row_ >= rows_) return {};
  int first = at_row_;
  if (!at_line_start())
    while (first > 0 && wrapped_into(first)) --first;
  Line line;
  for (int i = 0; i < lines; ++i) {
    if (first <= 0) return {};
    line = line_ending_at(first - 1);
    first -= 1 + line.rows_above;
  }
  return line.cells;
}

std::string ScreenEncoder::line_glyphs(const std::vector<uint8_t>& cells) const {
  std::string glyphs;
  for (size_t at = 0; at < cells.size(); ++at) {
    if (at > 0 && at % size_t(columns_) == 0) glyphs += "\r\n";
    glyphs.append(encoding_.glyph[cells[at]], encoding_.glyph_length[cells[at]]);
  }
  if (!cells.empty()) glyphs += "\r\n";
  return glyphs;
}

bool ScreenEncoder::at_line_start() const {
  if (at_column_ != 0) return false;
  if (mode_ == Mode::kPlain || wrapped_into_.empty() || at_row_ < 0 || at_row_ >= rows_)
    return true;
  return !wrapped_into(at_row_);
}

void ScreenEncoder::start_line_again(const Sync& sync) {
  const Line line = cursor_line();
  const int first = cursor_.row - line.rows_above;
  if (sync.found) {
    const int column = std::clamp<int>(sync.cursor.column, 0, sync.columns - 1);
    const int row = std::clamp<int>(sync.cursor.row, 0, sync.rows - 1);
    resize(sync.columns, sync.rows, first - row);
    at_column_ = column;
    at_row_ = row;
  } else {
    // The line's first row is taken to have moved with the window.
    const int lines_up = std::max(0, first - (sync.rows - 1));
    resize(sync.columns, sync.rows, lines_up);
    at_column_ = 0;
    at_row_ = std::clamp(first - lines_up, 0, rows_ - 1);
  }
  if (at_column_ > 0) {
    // Not where the line begins after all: it goes on a line of its own.
    if (at_row_ == rows_ - 1) {
      line_feed_scroll(' ');
    } else {
      move(0, at_row_ + 1);
    }
  }
  blank_rows(at_row_);
  redraw(line);
}

size_t ScreenEncoder::resume(int16_t columns, int16_t rows, bool text_above,
                             const std::string& whole_lines) {
  const Line line = cursor_line();
  Line above;
  if (text_above && line.cells.empty() && line.rows_above == 0)
    above = line_ending_at(cursor_.row - 1);
  const int above_rows = above.cells.empty() ? 0 : above.rows_above + 1;
  const int first = cursor_.row - line.rows_above - above_rows;
  const int lines_up = std::max(0, cursor_.row - (rows - 1));
  resize(columns, rows, lines_up);
  out_.append(size_t(columns_), ' ');
  append("\r\x1b[K", 4);
  const size_t fresh_line = out_.size();
  out_.append(whole_lines);
  at_column_ = 0;
  at_row_ = std::clamp(first - lines_up, 0, rows_ - 1);
  // What the shell wrote is not in the copy: the rows from here on are drawn again.
  blank_rows(at_row_);
  if (!above.cells.empty()) {
    redraw(above);
    new_row();
  }
  redraw(line);
  return fresh_line;
}

}  // namespace terminal
