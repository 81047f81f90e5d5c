/*
 * Keeps a console in memory: a grid of cells stored row by row, a window, a cursor, an attribute
 * and a queue of input records. Drawing calls turn a position into an index in the grid and do
 * nothing when the start lies outside the buffer. The typing helpers append key records to the
 * queue, and read_input takes them from the front, so records are read in the order they were
 * pushed. Some calls also raise counters that tell how often they were used.
 */
#include "support/memory_device.h"

#include <algorithm>

namespace device {

namespace {

// Keypad keys with Num Lock off: the scan code and virtual key of each digit.
struct KeypadKey {
  uint8_t scan_code;
  uint16_t virtual_key;
};
// The index is the digit itself: entry 0 is Insert, entry 7 is Home.
constexpr KeypadKey kKeypadDigits[10] = {
    {kScanInsert, kVkInsert}, {kScanEnd, kVkEnd},   {kScanDown, kVkDown},
    {kScanPageDown, kVkNext}, {kScanLeft, kVkLeft}, {kScanCenter, kVkClear},
    {kScanRight, kVkRight},   {kScanHome, kVkHome}, {kScanUp, kVkUp},
    {kScanPageUp, kVkPrior},
};

}  // namespace

MemoryDevice::MemoryDevice(int16_t columns, int16_t rows, CellRect window, uint16_t attribute)
    : columns_(columns),
      rows_(rows),
      window_(window),
      attribute_(attribute),
      cursor_{window.left, window.top},
      cells_(static_cast<size_t>(columns) * static_cast<size_t>(rows), Cell{' ', attribute}) {}

bool MemoryDevice::inside_buffer(int16_t column, int16_t row) const {
  return column >= 0 && column < columns_ && row >= 0 && row < rows_;
}

// The edges belong to the window. Only the window is tested, not the buffer.
bool MemoryDevice::inside_window(int16_t column, int16_t row) const {
  return column >= window_.left && column <= window_.right && row >= window_.top &&
         row <= window_.bottom;
}

// Returns -1 outside the buffer, which callers test before drawing. With 16 columns, column 2 of
// row 3 is 3 * 16 + 2 = 50.
int32_t MemoryDevice::index(CellPosition position) const {
  if (!inside_buffer(position.column, position.row)) return -1;
  return int32_t{position.row} * columns_ + position.column;
}

const MemoryDevice::Cell& MemoryDevice::cell(int16_t column, int16_t row) const {
  // An index of -1 turns into a huge size_t, so at() throws instead of reading a wrong cell.
  return cells_.at(static_cast<size_t>(index({column, row})));
}

MemoryDevice::Cell& MemoryDevice::at(int16_t column, int16_t row) {
  return cells_.at(static_cast<size_t>(index({column, row})));
}

std::string MemoryDevice::row_text(int16_t row) const {
  std::string text;
  for (int16_t column = 0; column < columns_; ++column)
    text.push_back(static_cast<char>(character(column, row)));
  return text;
}

std::string MemoryDevice::window_row_text(int16_t row) const {
  // The right edge is inclusive, hence the + 1: edges 2 and 9 give 8 characters.
  return row_text(row).substr(static_cast<size_t>(window_.left),
                              static_cast<size_t>(window_.right - window_.left + 1));
}

void MemoryDevice::paint(uint8_t character, uint16_t attribute) {
  std::fill(cells_.begin(), cells_.end(), Cell{character, attribute});
}

void MemoryDevice::put_text(int16_t column, int16_t row, std::string_view text,
                            uint16_t attribute) {
  for (char c : text) {
    // Text is clipped cell by cell and does not wrap; a start left of the buffer still shows the
    // part that reaches it.
    if (inside_buffer(column, row)) at(column, row) = Cell{static_cast<uint8_t>(c), attribute};
    ++column;
  }
}

bool MemoryDevice::read_screen_info(ScreenInfo& info) {
  ++cursor_reads;
  info.cursor = cursor_;
  info.attribute = attribute_;
  info.window = window_;
  return true;
}

void MemoryDevice::set_cursor(CellPosition at) {
  ++cursor_sets;
  // A position outside the buffer leaves the cursor where it was, though the call is still
  // counted.
  if (inside_buffer(at.column, at.row)) cursor_ = at;
}

void MemoryDevice::fill_attribute(uint16_t attribute, uint32_t count, CellPosition from) {
  int32_t first = index(from);
  if (first < 0) return;
  // A run goes on into the next row and stops at the end of the buffer. With 16 columns, 20 cells
  // from column 10 of row 0 end at column 13 of row 1.
  size_t last = std::min(cells_.size(), static_cast<size_t>(first) + count);
  for (size_t k = static_cast<size_t>(first); k < last; ++k) cells_[k].attribute = attribute;
}

void MemoryDevice::fill_character(uint8_t character, uint32_t count, CellPosition from) {
  int32_t first = index(from);
  if (first < 0) return;
  size_t last = std::min(cells_.size(), static_cast<size_t>(first) + count);
  for (size_t k = static_cast<size_t>(first); k < last; ++k) cells_[k].character = character;
}

void MemoryDevice::write_characters(const uint8_t* bytes, uint32_t count, CellPosition from) {
  ++character_writes;
  int32_t first = index(from);
  if (first < 0) return;
  // Clipping the run also limits how many bytes are read from the caller.
  size_t last = std::min(cells_.size(), static_cast<size_t>(first) + count);
  for (size_t k = static_cast<size_t>(first); k < last; ++k) cells_[k].character = *bytes++;
}

void MemoryDevice::write_attribute(uint16_t attribute, CellPosition at) {
  int32_t k = index(at);
  if (k >= 0) cells_[static_cast<size_t>(k)].attribute = attribute;
}

// Moves a block of cells and fills the places it left. Cells outside the clip are neither filled
// nor overwritten.
void MemoryDevice::scroll(const CellRect& source, const CellRect& clip, CellPosition destination,
                          uint8_t fill_character, uint16_t fill_attribute) {
  ++scrolls;
  // The source is clipped to the buffer; the destination moves with it.
  CellRect from = source;
  from.left = std::max<int16_t>(from.left, 0);
  from.top = std::max<int16_t>(from.top, 0);
  from.right = std::min<int16_t>(from.right, static_cast<int16_t>(columns_ - 1));
  from.bottom = std::min<int16_t>(from.bottom, static_cast<int16_t>(rows_ - 1));
  if (from.left > from.right || from.top > from.bottom) return;
  // The shift is measured from the unclipped source, so the remaining cells keep their offset:
  // with source.left -2 and destination column 0, buffer column 0 moves to column 2.
  const int32_t shift_x = int32_t{destination.column} - source.left;
  const int32_t shift_y = int32_t{destination.row} - source.top;

  // Takes 32-bit coordinates because a shifted cell can lie beyond the int16_t range; the
  // narrowing casts below come after this test.
  auto inside_clip = [&](int32_t column, int32_t row) {
    return column >= clip.left && column <= clip.right && row >= clip.top && row <= clip.bottom &&
           column >= 0 && column < columns_ && row >= 0 && row < rows_;
  };

  // The block is copied before any write, since source and destination may overlap.
  std::vector<Cell> moved;
  for (int16_t row = from.top; row <= from.bottom; ++row)
    for (int16_t column = from.left; column <= from.right; ++column)
      moved.push_back(cell(column, row));

  // Vacated first, then the moved cells over them: a source cell that is also
  // a destination cell ends up holding what moved there.
  for (int16_t row = from.top; row <= from.bottom; ++row)
    for (int16_t column = from.left; column <= from.right; ++column)
      if (inside_clip(column, row)) at(column, row) = Cell{fill_character, fill_attribute};
  // Counts in the order in which moved was filled, and advances for clipped cells too, so each
  // cell is paired with its own copy.
  size_t k = 0;
  for (int16_t row = from.top; row <= from.bottom; ++row)
    for (int16_t column = from.left; column <= from.right; ++column, ++k) {
      int32_t to_column = column + shift_x;
      int32_t to_row = row + shift_y;
      if (inside_clip(to_column, to_row))
        at(static_cast<int16_t>(to_column), static_cast<int16_t>(to_row)) = moved[k];
    }
}

uint32_t MemoryDevice::pending_input() { return static_cast<uint32_t>(script_.size()); }

bool MemoryDevice::read_input(InputRecord& record) {
  // With nothing queued the record is left untouched.
  if (script_.empty()) return false;
  record = script_.front();
  script_.pop_front();
  return true;
}

// Does not wait: it counts the call and tells whether input is left.
bool MemoryDevice::pause() {
  ++pauses;
  return !script_.empty();
}

void MemoryDevice::type(uint8_t character, uint32_t control_keys, uint16_t scan_code) {
  push(key_event(true, 0, scan_code, character, control_keys));
  push(key_event(false, 0, scan_code, character, control_keys));
}

void MemoryDevice::type_text(std::string_view text) {
  for (char c : text) type(static_cast<uint8_t>(c));
}

// The release is a copy of the press, so the two differ only in key_down.
void MemoryDevice::enter() {
  InputRecord key = enter_key();
  push(key);
  key.key_down = false;
  push(key);
}

void MemoryDevice::press_extended(uint8_t scan_code, uint32_t control_keys) {
  push(key_event(true, 0, scan_code, 0, control_keys));
  push(key_event(false, 0, scan_code, 0, control_keys));
}

// Alt is held around the digits, and every record carries character 0, so a reader must work out
// the code from the keypad keys. The text must hold only '0' to '9', because each character
// indexes the table of ten.
void MemoryDevice::alt_code(std::string_view digits) {
  push(key_event(true, kVkMenu, kScanAlt, 0, kLeftAlt));
  for (char digit : digits) {
    const KeypadKey& key = kKeypadDigits[digit - '0'];
    push(key_event(true, key.virtual_key, key.scan_code, 0, kLeftAlt));
    push(key_event(false, key.virtual_key, key.scan_code, 0, kLeftAlt));
  }
  push(key_event(false, kVkMenu, kScanAlt, 0, 0));
}

void MemoryDevice::push_event(uint16_t event_type) {
  InputRecord record;
  record.event_type = event_type;
  // Set even though this need not be a key, so a reader has to look at the event type and not at
  // key_down alone.
  record.key_down = true;
  push(record);
}

}  // namespace device
