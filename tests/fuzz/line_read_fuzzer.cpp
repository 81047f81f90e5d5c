// The line reader over key records made from the input: each record takes a
// kind byte and its operands (a character key, a key-up, an extended key, an
// Alt code entry, a modifier or lock key, a non-key event). A final Enter
// ends the script, and the reader runs until the script is used up. Every
// line must keep its invariants, and the echo must stay inside the window.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/line_input.h"
#include "console/runtime_error.h"
#include "console/screen.h"
#include "fuzz_check.h"
#include "run/run.h"
#include "support/memory_device.h"

namespace {

using namespace device;

using namespace console;

constexpr int16_t kColumns = 16;
constexpr int16_t kRows = 9;
// Both bounds are inclusive: columns 2 to 9 and rows 2 to 5, so 8 by 4 cells. That leaves a border
// on all four sides of the 16 by 9 buffer, where a stray write shows up.
constexpr CellRect kWindow{2, 2, 9, 5};
constexpr MemoryDevice::Cell kOutside{'#', 0x0007};

const uint32_t kStates[] = {0,
                            kLeftAlt,
                            kRightAlt,
                            kLeftCtrl | kRightAlt,
                            kLeftCtrl,
                            kRightCtrl,
                            kShift,
                            kEnhancedKey,
                            kShift | kEnhancedKey,
                            kLeftCtrl | kEnhancedKey,
                            kLeftAlt | kEnhancedKey,
                            kLeftAlt | kLeftCtrl | kShift};
constexpr size_t kStateCount = sizeof kStates / sizeof kStates[0];

const uint16_t kVirtualKeys[] = {kVkShift, kVkControl, kVkMenu, kVkCapital, kVkNumLock, kVkScroll};

struct Input {
  const uint8_t* data;
  size_t left;
  // Yields 0 once the bytes are used up, so a record cut off by the end of the input is completed
  // with zeros.
  uint8_t next() {
    if (left == 0) return 0;
    --left;
    return *data++;
  }
};

// A round takes at least one byte while some are left, so the loop ends. Bytes 4, 3, 0, 1, 12, 7
// give kind 4 with a = 3, and the three further bytes become the Alt code "127".
void script(MemoryDevice& device, Input input) {
  while (input.left > 0) {
    const uint8_t kind = input.next();
    const uint8_t a = input.next();
    const uint8_t b = input.next();
    const uint32_t state = kStates[b % kStateCount];
    switch (kind % 7) {
      case 0:
      case 1:
        device.push({kKeyEvent, true, 0, static_cast<uint16_t>(b), a, state});
        break;
      case 2:
        device.push({kKeyEvent, false, static_cast<uint16_t>(a), b, a, state});
        break;
      case 3:
        device.push({kKeyEvent, true, 0, a, 0, state});
        break;
      case 4: {
        std::string digits;
        // Zero to three digits; with none, the script holds just Alt going down and up.
        for (int k = a % 4; k > 0; --k)
          digits.push_back(static_cast<char>('0' + input.next() % 10));
        device.alt_code(digits);
        break;
      }
      case 5:
        device.push({kKeyEvent, (a & 1) != 0, kVirtualKeys[a % 6], b, 0, state});
        break;
      default:
        // The shift gives 2, 4, 8 or 16 for a % 4 from 0 to 3.
        device.push_event(static_cast<uint16_t>(2u << (a % 4)));
        break;
    }
  }
  device.push(enter_key());  // down only: nothing is left after it
}

// Installed as the run's process_exit. Aborting turns an unexpected end of the run into a crash
// the fuzzer records, where a plain exit would stop the fuzzer itself.
[[noreturn]] void no_exit(int32_t code) {
  std::fprintf(stderr, "the run ended with code %d: the reader waited past the script\n", code);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryDevice device(kColumns, kRows, kWindow, 0x1E);
  // The marker must cover the buffer before CLRSCR runs, since the last check expects it unchanged
  // in the cells outside the window.
  device.paint(kOutside.character, kOutside.attribute);
  run::prepare(
      {.device = &device, .output_handle = -1, .error_handle = -1, .process_exit = no_exit});
  CLRSCR();
  if (size > 0) {
    // The first byte picks a start cell that is always inside the window: 29 gives column 2 + 5 =
    // 7 and row 2 + 3 = 5.
    device.set_cursor({static_cast<int16_t>(kWindow.left + data[0] % 8),
                       static_cast<int16_t>(kWindow.top + data[0] / 8 % 4)});
    script(device, Input{data + 1, size - 1});
  } else {
    script(device, Input{data, 0});
  }

  while (device.input_left() > 0) {
    FUZZ_CHECK(LINEREAD(standard_input) == 0);
    const TextChannel& in = standard_input;
    FUZZ_CHECK(in.pos == 0);
    FUZZ_CHECK(in.end >= 2 && in.end <= kChannelCapacity);
    // An empty line is just 13 10, hence the minimum end of 2; checking that first keeps these two
    // indexes from going negative.
    FUZZ_CHECK(in.buffer[in.end - 2] == 13 && in.buffer[in.end - 1] == 10);
    for (int32_t k = 0; k < in.end - 2; ++k) {
      const uint8_t c = in.buffer[k];
      FUZZ_CHECK(c != 0 && c != 8 && c != 13 && c != 19 && c != 25 && c != 26 && c != 27);
    }
    FUZZ_CHECK(device.inside_window(device.cursor().column, device.cursor().row));
    // The cursor is checked twice: the device's own position above, and here the position the
    // console keeps in its variables.
    FUZZ_CHECK(CURRX >= WINDMINX && CURRX <= WINDMAXX && CURRY >= WINDMINY && CURRY <= WINDMAXY);
  }
  for (int16_t row = 0; row < kRows; ++row)
    for (int16_t column = 0; column < kColumns; ++column)
      if (!device.inside_window(column, row)) FUZZ_CHECK(device.cell(column, row) == kOutside);

  // The device lives only as long as this call and the run was given its address, so the run is
  // reset before returning. The next input then starts afresh in the same process.
  run::reset();
  return 0;
}
