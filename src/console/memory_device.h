// An in-memory device: a screen buffer larger than its window, per-cell
// characters and attributes, a cursor, and a scripted queue of input records.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/device.h"

namespace console {

class MemoryDevice : public Device {
 public:
  // A buffer of columns × rows cells, with the window at the given rectangle.
  MemoryDevice(int16_t columns, int16_t rows, CellRect window, uint16_t attribute);
};

}  // namespace console
