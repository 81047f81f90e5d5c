// The vocabulary of key records: control-key bits, virtual keys, scan codes,
// control bytes, and the records that more than one key source builds.
#pragma once

#include <cstdint>

namespace device {

// Control-key state bits of a key record.
enum ControlKeys : uint32_t {
  kRightAlt = 1,
  kLeftAlt = 2,
  kRightCtrl = 4,
  kLeftCtrl = 8,
  kShift = 16,
  kEnhancedKey = 256,
};

inline constexpr uint16_t kKeyEvent = 1;

// Virtual key codes of the keys the program names.
enum VirtualKeys : uint16_t {
  kVkBack = 8,
  kVkTab = 9,
  kVkClear = 12,  // keypad 5 with Num Lock off
  kVkReturn = 13,
  kVkShift = 16,
  kVkControl = 17,
  kVkMenu = 18,  // Alt
  kVkCapital = 20,
  kVkEscape = 27,
  kVkPrior = 33,
  kVkNext = 34,
  kVkEnd = 35,
  kVkHome = 36,
  kVkLeft = 37,
  kVkUp = 38,
  kVkRight = 39,
  kVkDown = 40,
  kVkInsert = 45,
  kVkDivide = 111,
  kVkF1 = 112,
  kVkF2 = 113,
  kVkF3 = 114,
  kVkF4 = 115,
  kVkNumLock = 144,
  kVkScroll = 145,
};

// PC keyboard scan codes of the keys the program names. The keypad's Enter
// and / share the codes of the main keys and carry kEnhancedKey.
enum ScanCodes : uint8_t {
  kScanEscape = 1,
  kScanBackspace = 14,
  kScanTab = 15,
  kScanEnter = 28,
  kScanSlash = 53,
  kScanAlt = 56,
  kScanF1 = 59,
  kScanF2 = 60,
  kScanF3 = 61,
  kScanF4 = 62,
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanCenter = 76,  // keypad 5
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
};

// The control bytes the line editor and the screen act on, and the blank
// that erases a cell.
enum ControlBytes : uint8_t {
  kBell = 7,
  kBackspace = 8,
  kLineFeed = 10,
  kCarriageReturn = 13,
  kCtrlS = 19,  // Backspace
  kCtrlY = 25,  // Escape
  kCtrlZ = 26,
  kEscape = 27,
  kBlank = 32,
};

struct InputRecord {
  uint16_t event_type = 0;  // kKeyEvent for a key; every other event is dropped
  bool key_down = false;
  uint16_t virtual_key = 0;
  uint16_t scan_code = 0;
  uint8_t character = 0;  // the single-byte character, 0 for an extended key
  uint32_t control_keys = 0;
};

inline InputRecord key_event(bool key_down, uint16_t virtual_key, uint16_t scan_code,
                             uint8_t character, uint32_t control_keys) {
  InputRecord record;
  record.event_type = kKeyEvent;
  record.key_down = key_down;
  record.virtual_key = virtual_key;
  record.scan_code = scan_code;
  record.character = character;
  record.control_keys = control_keys;
  return record;
}

// The Enter key going down, as every key source gives it.
inline InputRecord enter_key(uint32_t control_keys = 0) {
  return key_event(true, kVkReturn, kScanEnter, '\r', control_keys);
}

// A key of the navigation block going down: no character, and the enhanced
// bit that tells it from the keypad key of the same scan code.
inline InputRecord extended_key(uint16_t virtual_key, uint8_t scan_code, uint32_t control_keys) {
  return key_event(true, virtual_key, scan_code, 0, control_keys | kEnhancedKey);
}

}  // namespace device
