// A screen over the in-memory device: a 20 × 12 buffer whose window is the
// 10 × 5 cells from column 3, row 3 (1-based), so that cells lie outside the
// window on every side. Every cell starts as '#' with attribute 0x0007, so a
// cell that the screen blanks or writes shows it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/line_input.h"
#include "console/screen.h"
#include "console/text_channel.h"
#include "device/device.h"
#include "run/run.h"
#include "support/memory_device.h"

namespace console {

using namespace device;

// A run on the device, its report written nowhere.
inline void start_run_on(Device& device) {
  run::prepare({.device = &device, .output_handle = -1, .error_handle = -1});
}

class ScreenFixture : public ::testing::Test {
 protected:
  static constexpr int16_t kColumns = 20;
  static constexpr int16_t kRows = 12;
  static constexpr CellRect kWindow{2, 2, 11, 6};
  static constexpr int kWidth = 10;
  static constexpr int kHeight = 5;
  // The device's attribute word; the screen keeps only its low 8 bits.
  static constexpr uint16_t kStartAttribute = 0x831E;
  static constexpr uint8_t kTextAttribute = 0x1E;
  static constexpr MemoryDevice::Cell kOutside{'#', 0x0007};

  void SetUp() override { start(device_); }

  void TearDown() override { run::reset(); }

  void start(MemoryDevice& device) {
    device.paint(kOutside.character, kOutside.attribute);
    start_run_on(device);
  }

  // One output statement: the bytes, then the flush at its end.
  static void write(std::string_view bytes) {
    append_bytes(standard_output, bytes);
    flush_channel(standard_output);
  }

  // Window-relative, from 1.
  std::string window_row(int row) const {
    return device_.window_row_text(static_cast<int16_t>(kWindow.top + row - 1));
  }
  std::vector<std::string> window_rows() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= kHeight; ++row) rows.push_back(window_row(row));
    return rows;
  }
  static std::string blank_row() { return std::string(kWidth, ' '); }
  // Text padded with blanks to the window's width.
  static std::string padded(std::string_view text) {
    std::string row(text);
    row.resize(kWidth, ' ');
    return row;
  }
  uint16_t window_attribute(int column, int row) const {
    return device_.attribute(static_cast<int16_t>(kWindow.left + column - 1),
                             static_cast<int16_t>(kWindow.top + row - 1));
  }

  // The device cursor, window-relative from 1.
  std::pair<int, int> cursor() const {
    return {device_.cursor().column - kWindow.left + 1, device_.cursor().row - kWindow.top + 1};
  }
  void put_cursor(int column, int row) {
    device_.set_cursor({static_cast<int16_t>(kWindow.left + column - 1),
                        static_cast<int16_t>(kWindow.top + row - 1)});
  }

  // No cell outside the window has changed since the start.
  ::testing::AssertionResult outside_unchanged() const {
    for (int16_t row = 0; row < kRows; ++row)
      for (int16_t column = 0; column < kColumns; ++column)
        if (!device_.inside_window(column, row) && !(device_.cell(column, row) == kOutside))
          return ::testing::AssertionFailure()
                 << "cell " << column << "," << row << " (0-based) changed";
    return ::testing::AssertionSuccess();
  }

  MemoryDevice device_{kColumns, kRows, kWindow, kStartAttribute};
};

}  // namespace console
