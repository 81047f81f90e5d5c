#include "console/line_input.h"

#include <unistd.h>

#include "console/runtime_error.h"
#include "console/screen.h"
#include "device/device.h"

namespace console {

using namespace device;

uint8_t SCANCODE = 0;
bool SPECIALKEY = false;
bool DOINGNUMCHARS = false;
uint8_t DOINGNUMCODE = 0;

void reset_line_input() {
  SCANCODE = 0;
  SPECIALKEY = false;
  DOINGNUMCHARS = false;
  DOINGNUMCODE = 0;
}

namespace {

constexpr uint32_t kAltKeys = kRightAlt | kLeftAlt;
constexpr uint32_t kCtrlKeys = kRightCtrl | kLeftCtrl;

// The line end needs the last two of the buffer's 256 bytes.
constexpr int32_t kLineLimit = kChannelCapacity - 2;

// How a key is renumbered with each modifier; 0 keeps the scan code. The
// line editor acts only on Enter, /, Home, Left, Right and End; the other rows give
// the usual extended codes of the PC keyboard, none of which is one of those.
struct Renumbering {
  uint8_t scan_code;
  uint8_t shift;
  uint8_t ctrl;
  uint8_t alt;
};

constexpr Renumbering kRenumbering[] = {
    {2, 0, 0, 120},       // 1
    {3, 0, 0, 121},       // 2
    {4, 0, 0, 122},       // 3
    {5, 0, 0, 123},       // 4
    {6, 0, 0, 124},       // 5
    {7, 0, 0, 125},       // 6
    {8, 0, 0, 126},       // 7
    {9, 0, 0, 127},       // 8
    {10, 0, 0, 128},      // 9
    {11, 0, 0, 129},      // 0
    {12, 0, 0, 130},      // -
    {13, 0, 0, 131},      // =
    {15, 0, 148, 165},    // Tab
    {28, 0, 28, 166},     // keypad Enter
    {53, 0, 149, 164},    // keypad /
    {55, 0, 150, 0},      // keypad *
    {59, 84, 94, 104},    // F1
    {60, 85, 95, 105},    // F2
    {61, 86, 96, 106},    // F3
    {62, 87, 97, 107},    // F4
    {63, 88, 98, 108},    // F5
    {64, 89, 99, 109},    // F6
    {65, 90, 100, 110},   // F7
    {66, 91, 101, 111},   // F8
    {67, 92, 102, 112},   // F9
    {68, 93, 103, 113},   // F10
    {71, 0, 119, 151},    // Home
    {72, 0, 141, 152},    // Up
    {73, 0, 132, 153},    // Page Up
    {74, 0, 142, 0},      // keypad -
    {75, 0, 115, 155},    // Left
    {76, 0, 143, 0},      // keypad 5
    {77, 0, 116, 157},    // Right
    {78, 0, 144, 0},      // keypad +
    {79, 0, 117, 159},    // End
    {80, 0, 145, 160},    // Down
    {81, 0, 118, 161},    // Page Down
    {82, 0, 146, 162},    // Insert
    {83, 0, 147, 163},    // Delete
    {87, 135, 137, 139},  // F11
    {88, 136, 138, 140},  // F12
};

// The keypad keys of an Alt code entry and the digit each one stands for.
int alt_digit(uint8_t scan_code) {
  switch (scan_code) {
    case kScanHome:
      return 7;
    case kScanUp:
      return 8;
    case kScanPageUp:
      return 9;
    case kScanLeft:
      return 4;
    case kScanCenter:
      return 5;
    case kScanRight:
      return 6;
    case kScanEnd:
      return 1;
    case kScanDown:
      return 2;
    case kScanPageDown:
      return 3;
    case kScanInsert:
      return 0;
    default:
      return -1;
  }
}

bool is_modifier_or_lock(uint16_t virtual_key) {
  return virtual_key == kVkShift || virtual_key == kVkControl || virtual_key == kVkMenu ||
         virtual_key == kVkCapital || virtual_key == kVkNumLock || virtual_key == kVkScroll;
}

// A key-down record that counts as a key: sets the pending code. Returns
// false when it was a digit of an Alt code entry instead, or no key after all.
bool take_key(const InputRecord& record) {
  const uint8_t scan_code = static_cast<uint8_t>(record.scan_code & 0xFF);
  const uint32_t state = record.control_keys;
  if (record.character == 0 || (state & kLeftAlt) != 0 || (state & kEnhancedKey) != 0) {
    SPECIALKEY = true;
    SCANCODE = REMAPSCANCODE(scan_code, static_cast<uint8_t>(state & 0xFF), record.virtual_key);
  } else if (record.character == 9 && (state & kShift) != 0) {
    SPECIALKEY = true;
    SCANCODE = 15;
  } else {
    SPECIALKEY = false;
    SCANCODE = record.character;
  }
  // An extended code of 0 cannot be told from no key: READKEY would hand the
  // next key's code over as the second half of this one. Such a record (no
  // character, no scan code) is dropped.
  if (SPECIALKEY && SCANCODE == 0) {
    SPECIALKEY = false;
    return false;
  }
  const int digit = alt_digit(scan_code);
  if ((state & kAltKeys) != 0 && digit >= 0) {
    DOINGNUMCHARS = true;
    DOINGNUMCODE = static_cast<uint8_t>((DOINGNUMCODE * 10 + digit) % 256);
    SPECIALKEY = false;
    SCANCODE = 0;
    return false;
  }
  return true;
}

// The pause before a further poll. When no input can ever arrive the run
// ends with error 100 at the point after the call. The helper does return
// after a pause, so its callers keep code after the call and the recorded
// address lies inside the caller, not past its end.
[[gnu::noinline]] void pause_for_input() {
  if (device::current().pause()) return;
  CONSOLE_RAISE_AT_CALLER(kInputEnded);
}

uint16_t flush_nothing(TextChannel&) { return 0; }

void echo(uint8_t c) { WRITECHAR(c); }

}  // namespace

uint8_t REMAPSCANCODE(uint8_t scan_code, uint8_t control_keys, uint32_t /*virtual_key*/) {
  const Renumbering* entry = nullptr;
  for (const Renumbering& candidate : kRenumbering)
    if (candidate.scan_code == scan_code) entry = &candidate;
  if (entry == nullptr) return scan_code;
  // The first modifier held decides, even where it renumbers nothing.
  uint8_t renumbered = 0;
  if ((control_keys & kAltKeys) != 0)
    renumbered = entry->alt;
  else if ((control_keys & kCtrlKeys) != 0)
    renumbered = entry->ctrl;
  else if ((control_keys & kShift) != 0)
    renumbered = entry->shift;
  return renumbered != 0 ? renumbered : scan_code;
}

bool KEYPRESSED() {
  if (SCANCODE != 0) return true;
  uint32_t waiting = device::current().pending_input();
  while (waiting > 0) {
    InputRecord record;
    // A device that announces records it cannot deliver has none after all.
    if (!device::current().read_input(record)) return false;
    if (record.event_type == kKeyEvent) {
      if (record.key_down && !is_modifier_or_lock(record.virtual_key)) {
        if (take_key(record)) return true;
      } else if (!record.key_down && record.virtual_key == kVkMenu && DOINGNUMCHARS &&
                 DOINGNUMCODE != 0) {
        SCANCODE = DOINGNUMCODE;
        DOINGNUMCHARS = false;
        DOINGNUMCODE = 0;
        return true;
      }
    }
    waiting = device::current().pending_input();
  }
  return false;
}

uint8_t READKEY() {
  // A first test without a pause, then a pause before each further test.
  if (!KEYPRESSED()) {
    do pause_for_input();
    while (!KEYPRESSED());
  }
  if (SPECIALKEY) {
    SPECIALKEY = false;
    return 0;
  }
  const uint8_t code = SCANCODE;
  SCANCODE = 0;
  return code;
}

void BACKSPACE(TextChannel& channel) {
  if (channel.pos > 0 && channel.pos == channel.end) {
    echo(kBackspace);
    echo(kBlank);
    echo(kBackspace);
    --channel.pos;
    --channel.end;
  }
}

namespace {

// The extended keys of the line editor: Home, Left, Right and End move the
// cursor, echoing backspaces or the bytes they pass; every other one does
// nothing.
void move_cursor(TextChannel& channel, uint8_t scan_code) {
  int32_t& p = channel.pos;
  const int32_t n = channel.end;
  switch (scan_code) {
    case kScanHome:
      while (p > 0) {
        --p;
        echo(kBackspace);
      }
      break;
    case kScanLeft:
      if (p > 0) {
        --p;
        echo(kBackspace);
      }
      break;
    case kScanRight:
      if (p < n) echo(channel.buffer[p++]);
      break;
    case kScanEnd:
      while (p < n) echo(channel.buffer[p++]);
      break;
    default:
      break;
  }
}

// Enter: the line end after the last typed byte, wherever the cursor stands.
void end_line(TextChannel& channel) {
  echo(kCarriageReturn);
  echo(kLineFeed);
  channel.buffer[channel.end] = kCarriageReturn;
  channel.buffer[channel.end + 1] = kLineFeed;
  channel.end += 2;
}

// Every other key: the editing keys, or a byte typed over the line's.
void edit(TextChannel& channel, uint8_t key) {
  int32_t& p = channel.pos;
  switch (key) {
    case kBackspace:
    case kCtrlS:
      BACKSPACE(channel);
      break;
    case kEscape:
    case kCtrlY:
      while (p < channel.end) echo(channel.buffer[p++]);
      while (channel.end > 0) BACKSPACE(channel);
      break;
    case kCtrlZ:
      break;
    default:
      // Types over; beyond the limit a byte is dropped without an echo.
      if (p < kLineLimit) {
        channel.buffer[p++] = key;
        echo(key);
      }
      break;
  }
}

}  // namespace

uint16_t LINEREAD(TextChannel& channel) {
  // p and n of the line are the channel's read position and end.
  int32_t& p = channel.pos;
  int32_t& n = channel.end;
  GETSCREENCURSOR(CURRX, CURRY);
  p = 0;
  n = 0;
  for (;;) {
    if (p > n) n = p;
    SETSCREENCURSOR(CURRX, CURRY);
    uint8_t key = READKEY();
    // The wait may have seen the window change or the run stop and go on:
    // the echo goes on from where the cursor now stands.
    GETSCREENCURSOR(CURRX, CURRY);
    bool extended = key == 0;
    if (extended) {
      key = READKEY();
      // The keypad's Enter and / are the keys of the main block.
      if (key == kScanEnter) {
        extended = false;
        key = kCarriageReturn;
      } else if (key == kScanSlash) {
        extended = false;
        key = '/';
      }
    }
    if (extended) {
      move_cursor(channel, key);
    } else if (key == kCarriageReturn) {
      end_line(channel);
      break;
    } else {
      edit(channel, key);
    }
  }
  p = 0;
  SETSCREENCURSOR(CURRX, CURRY);
  return 0;
}

void bind_line_reader() {
  open_channel(standard_input, ChannelMode::kInput, STDIN_FILENO, LINEREAD, flush_nothing);
  io_check();
}

}  // namespace console
