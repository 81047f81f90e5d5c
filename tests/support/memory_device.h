// An in-memory device: a screen buffer larger than its window, per-cell
// characters and attributes, a cursor, and a scripted queue of input records.
// Tests drive the screen and the line reader over it and read the cells back.
//
// Its effects are those the screen relies on, and no more:
// - requests that start outside the buffer do nothing;
// - fills and writes run along the row and on into the next rows, and stop
//   at the end of the buffer;
// - scroll moves the source (clipped to the buffer) to the destination, only
//   cells inside clip change, and the cells the source vacates inside clip
//   get the fill character and attribute;
// - pause() reports false once the script is used up, so a read that waits
//   for more keys ends instead of hanging.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"

namespace device {

class MemoryDevice : public Device {
 public:
  struct Cell {
    uint8_t character = ' ';
    uint16_t attribute = 0;
    bool operator==(const Cell&) const = default;
  };

  // A buffer of columns × rows cells, all blanks with the given attribute,
  // the cursor at the window's top-left cell.
  MemoryDevice(int16_t columns, int16_t rows, CellRect window, uint16_t attribute);

  // Device.
  bool read_screen_info(ScreenInfo& info) override;
  void set_cursor(CellPosition at) override;
  void fill_attribute(uint16_t attribute, uint32_t count, CellPosition from) override;
  void fill_character(uint8_t character, uint32_t count, CellPosition from) override;
  void write_characters(const uint8_t* bytes, uint32_t count, CellPosition from) override;
  void write_attribute(uint16_t attribute, CellPosition at) override;
  void scroll(const CellRect& source, const CellRect& clip, CellPosition destination,
              uint8_t fill_character, uint16_t fill_attribute) override;
  uint32_t pending_input() override;
  bool read_input(InputRecord& record) override;
  bool pause() override;

  // Cells, in the device's 0-based coordinates.
  int16_t columns() const { return columns_; }
  int16_t rows() const { return rows_; }
  const CellRect& window() const { return window_; }
  bool inside_buffer(int16_t column, int16_t row) const;
  bool inside_window(int16_t column, int16_t row) const;
  const Cell& cell(int16_t column, int16_t row) const;
  uint8_t character(int16_t column, int16_t row) const { return cell(column, row).character; }
  uint16_t attribute(int16_t column, int16_t row) const { return cell(column, row).attribute; }
  // The characters of a whole buffer row; of the window's part of it.
  std::string row_text(int16_t row) const;
  std::string window_row_text(int16_t row) const;
  const std::vector<Cell>& cells() const { return cells_; }
  // Sets every cell of the buffer, e.g. to mark the cells outside the window.
  void paint(uint8_t character, uint16_t attribute);
  // Places text into cells directly, as earlier output would have left it.
  void put_text(int16_t column, int16_t row, std::string_view text, uint16_t attribute);
  CellPosition cursor() const { return cursor_; }

  // Requests made so far.
  uint32_t cursor_reads = 0;  // read_screen_info
  uint32_t cursor_sets = 0;
  uint32_t character_writes = 0;  // write_characters
  uint32_t scrolls = 0;
  uint32_t pauses = 0;

  // The input script.
  void push(const InputRecord& record) { script_.push_back(record); }
  // A character key: down with the character, then up.
  void type(uint8_t character, uint32_t control_keys = 0, uint16_t scan_code = 0);
  void type_text(std::string_view text);
  // The Enter key: down, then up.
  void enter();
  // An extended key (character 0) by scan code: down, then up.
  void press_extended(uint8_t scan_code, uint32_t control_keys = 0);
  // Alt held, the digits on the keypad (Num Lock off), Alt released.
  void alt_code(std::string_view digits);
  // A record that is no key event (mouse 2, size 4, menu 8, focus 16).
  void push_event(uint16_t event_type);
  size_t input_left() const { return script_.size(); }

 private:
  Cell& at(int16_t column, int16_t row);
  // Index of a cell, or -1 when it lies outside the buffer.
  int32_t index(CellPosition position) const;

  int16_t columns_;
  int16_t rows_;
  CellRect window_;
  uint16_t attribute_;
  CellPosition cursor_;
  std::vector<Cell> cells_;
  std::deque<InputRecord> script_;
};

}  // namespace device
