// The device: the few cell-level screen requests and keyboard records that the
// screen and the line reader are written over. Coordinates are 0-based cells
// of the screen buffer; the screen converts its 1-based positions at this
// boundary. Requests report nothing back except where a result is declared,
// and callers never depend on a request having worked.
#pragma once

#include <cstdint>

#include "device/keys.h"

namespace device {

struct CellPosition {
  int16_t column = 0;
  int16_t row = 0;
};

// Inclusive on all four sides.
struct CellRect {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
};

struct ScreenInfo {
  CellPosition cursor;
  uint16_t attribute = 0;  // 16-bit attribute word; the screen keeps its low 8 bits
  CellRect window;         // the visible part of the screen buffer
};

class Device {
 public:
  virtual ~Device() = default;

  // Screen. read_screen_info fills info and returns true, or returns false and
  // leaves info untouched (the screen zeroes it first).
  virtual bool read_screen_info(ScreenInfo& info) = 0;
  virtual void set_cursor(CellPosition at) = 0;
  // Set the attribute / character of count consecutive cells from a cell.
  virtual void fill_attribute(uint16_t attribute, uint32_t count, CellPosition from) = 0;
  virtual void fill_character(uint8_t character, uint32_t count, CellPosition from) = 0;
  // Places bytes into consecutive cells from a cell; control bytes are placed
  // as characters, not interpreted, and the cursor does not move.
  virtual void write_characters(const uint8_t* bytes, uint32_t count, CellPosition from) = 0;
  virtual void write_attribute(uint16_t attribute, CellPosition at) = 0;
  // Moves the cells of source so that its top-left lands on destination; only
  // cells inside clip change, and those that source vacates inside clip get
  // the fill character and attribute.
  virtual void scroll(const CellRect& source, const CellRect& clip, CellPosition destination,
                      uint8_t fill_character, uint16_t fill_attribute) = 0;

  // Keyboard.
  virtual uint32_t pending_input() = 0;
  // Takes one waiting record; false when none was waiting.
  virtual bool read_input(InputRecord& record) = 0;
  // The pause between two polls for a key (nominally 1 ms). Returns false when
  // no input can ever arrive again.
  virtual bool pause() = 0;

  // Puts the terminal back in the modes it was found in. Later screen requests
  // show nothing. Safe to call more than once.
  virtual void restore() {}
};

// The device that the screen and the key layer use. Never null: until one is
// installed, a device on which every request fails (as on a file or a pipe).
Device& current();
void install(Device* device);

// A device for an output that is not a console: every request fails, no
// input record ever arrives.
class AbsentDevice : public Device {
 public:
  bool read_screen_info(ScreenInfo&) override { return false; }
  void set_cursor(CellPosition) override {}
  void fill_attribute(uint16_t, uint32_t, CellPosition) override {}
  void fill_character(uint8_t, uint32_t, CellPosition) override {}
  void write_characters(const uint8_t*, uint32_t, CellPosition) override {}
  void write_attribute(uint16_t, CellPosition) override {}
  void scroll(const CellRect&, const CellRect&, CellPosition, uint8_t, uint16_t) override {}
  uint32_t pending_input() override { return 0; }
  bool read_input(InputRecord&) override { return false; }
  bool pause() override { return false; }
};

}  // namespace device
