#include "terminal/key_decoder.h"

#include <algorithm>

#include "base/code_page_866.h"

namespace terminal {

using namespace device;
using namespace base;

namespace {

enum class Key : uint8_t {
  kCharacter,  // the entry's character typed as an ordinary key
  kLeft,
  kRight,
  kHome,
  kEnd,
  kKeypadEnter,
  kKeypadSlash,
  kBackTab,  // Shift-Tab
  kF1,
  kF2,
  kF3,
  kF4,
};

enum class Introducer : uint8_t { kCsi, kSs3 };

// Every sequence that becomes a key. A letter form (number -1) is named by its
// final byte; its parameters are "[1;]m" with m the xterm modifier (SS3 also
// takes a lone "m"). A numbered form is named by its first parameter and final
// byte; a second parameter is the modifier. Anything not listed is swallowed.
struct SequenceKey {
  Introducer introducer;
  int number;
  char final_byte;
  Key key;
  char character;              // for Key::kCharacter
  uint32_t implied_modifiers;  // urxvt says the modifier by the final byte
};

constexpr uint32_t kCtrlShift = kLeftCtrl | kShift;

constexpr SequenceKey kSequenceKeys[] = {
    // xterm normal cursor mode, VTE, tmux, screen, the Linux console; with
    // xterm's modified forms CSI 1;m D.
    {Introducer::kCsi, -1, 'D', Key::kLeft, 0, 0},
    {Introducer::kCsi, -1, 'C', Key::kRight, 0, 0},
    {Introducer::kCsi, -1, 'H', Key::kHome, 0, 0},
    {Introducer::kCsi, -1, 'F', Key::kEnd, 0, 0},
    // xterm application cursor mode (and SS3 m D from older xterm modifiers).
    {Introducer::kSs3, -1, 'D', Key::kLeft, 0, 0},
    {Introducer::kSs3, -1, 'C', Key::kRight, 0, 0},
    {Introducer::kSs3, -1, 'H', Key::kHome, 0, 0},
    {Introducer::kSs3, -1, 'F', Key::kEnd, 0, 0},
    // VT220 style: the Linux console, screen, tmux (1 and 4), rxvt (7 and 8).
    {Introducer::kCsi, 1, '~', Key::kHome, 0, 0},
    {Introducer::kCsi, 7, '~', Key::kHome, 0, 0},
    {Introducer::kCsi, 4, '~', Key::kEnd, 0, 0},
    {Introducer::kCsi, 8, '~', Key::kEnd, 0, 0},
    // rxvt/urxvt modified Home and End: ^ Ctrl, $ Shift, @ Ctrl-Shift.
    {Introducer::kCsi, 7, '^', Key::kHome, 0, kLeftCtrl},
    {Introducer::kCsi, 7, '$', Key::kHome, 0, kShift},
    {Introducer::kCsi, 7, '@', Key::kHome, 0, kCtrlShift},
    {Introducer::kCsi, 8, '^', Key::kEnd, 0, kLeftCtrl},
    {Introducer::kCsi, 8, '$', Key::kEnd, 0, kShift},
    {Introducer::kCsi, 8, '@', Key::kEnd, 0, kCtrlShift},
    // rxvt/urxvt modified arrows: CSI d Shift, SS3 d Ctrl.
    {Introducer::kCsi, -1, 'd', Key::kLeft, 0, kShift},
    {Introducer::kCsi, -1, 'c', Key::kRight, 0, kShift},
    {Introducer::kSs3, -1, 'd', Key::kLeft, 0, kLeftCtrl},
    {Introducer::kSs3, -1, 'c', Key::kRight, 0, kLeftCtrl},
    // The keypad in application keypad mode.
    {Introducer::kSs3, -1, 'M', Key::kKeypadEnter, 0, 0},
    {Introducer::kSs3, -1, 'o', Key::kKeypadSlash, 0, 0},
    {Introducer::kSs3, -1, 'j', Key::kCharacter, '*', 0},
    {Introducer::kSs3, -1, 'k', Key::kCharacter, '+', 0},
    {Introducer::kSs3, -1, 'l', Key::kCharacter, ',', 0},
    {Introducer::kSs3, -1, 'm', Key::kCharacter, '-', 0},
    {Introducer::kSs3, -1, 'n', Key::kCharacter, '.', 0},
    {Introducer::kSs3, -1, 'X', Key::kCharacter, '=', 0},
    {Introducer::kSs3, -1, 'p', Key::kCharacter, '0', 0},
    {Introducer::kSs3, -1, 'q', Key::kCharacter, '1', 0},
    {Introducer::kSs3, -1, 'r', Key::kCharacter, '2', 0},
    {Introducer::kSs3, -1, 's', Key::kCharacter, '3', 0},
    {Introducer::kSs3, -1, 't', Key::kCharacter, '4', 0},
    {Introducer::kSs3, -1, 'u', Key::kCharacter, '5', 0},
    {Introducer::kSs3, -1, 'v', Key::kCharacter, '6', 0},
    {Introducer::kSs3, -1, 'w', Key::kCharacter, '7', 0},
    {Introducer::kSs3, -1, 'x', Key::kCharacter, '8', 0},
    {Introducer::kSs3, -1, 'y', Key::kCharacter, '9', 0},
    {Introducer::kCsi, -1, 'Z', Key::kBackTab, 0, 0},
    // F1 to F4: SS3 P … S in xterm, VTE, tmux and screen; CSI 1;m P … S with
    // a modifier. The line reader ignores them; they are here so that these
    // bytes are keys, never taken for a terminal's answer.
    {Introducer::kSs3, -1, 'P', Key::kF1, 0, 0},
    {Introducer::kSs3, -1, 'Q', Key::kF2, 0, 0},
    {Introducer::kSs3, -1, 'R', Key::kF3, 0, 0},
    {Introducer::kSs3, -1, 'S', Key::kF4, 0, 0},
    {Introducer::kCsi, -1, 'P', Key::kF1, 0, 0},
    {Introducer::kCsi, -1, 'Q', Key::kF2, 0, 0},
    {Introducer::kCsi, -1, 'R', Key::kF3, 0, 0},
    {Introducer::kCsi, -1, 'S', Key::kF4, 0, 0},
};

// Only key-downs: the key layer drops every key-up but Alt's.
InputRecord key_record(uint16_t virtual_key, uint16_t scan_code, uint8_t character,
                       uint32_t control_keys) {
  return key_event(true, virtual_key, scan_code, character, control_keys);
}

InputRecord character_record(uint8_t character) { return key_record(0, 0, character, 0); }
InputRecord enter_record() { return enter_key(); }
InputRecord backspace_record() { return key_record(kVkBack, kScanBackspace, 8, 0); }
InputRecord escape_record() { return key_record(kVkEscape, kScanEscape, 27, 0); }
InputRecord tab_record(uint32_t control_keys) {
  return key_record(kVkTab, kScanTab, 9, control_keys);
}
InputRecord function_key_record(int number, uint32_t control_keys) {
  return key_record(uint16_t(kVkF1 + number - 1), uint16_t(kScanF1 + number - 1), 0, control_keys);
}

// The xterm modifier parameter m: m - 1 holds Shift 1, Alt 2, Ctrl 4 (Meta 8
// has no counterpart and is left out).
uint32_t modifier_bits(int m) {
  if (m < 2) return 0;
  const int bits = m - 1;
  uint32_t control_keys = 0;
  if (bits & 1) control_keys |= kShift;
  if (bits & 2) control_keys |= kLeftAlt;
  if (bits & 4) control_keys |= kLeftCtrl;
  return control_keys;
}

int emit(InputRecord* out, const InputRecord& record) {
  *out = record;
  return 1;
}

}  // namespace

int64_t KeyDecoder::deadline() const {
  return held_count_ > 0 ? report_until_ms_ : last_byte_ms_ + kSequenceTimeoutMs;
}

int KeyDecoder::feed(uint8_t byte, int64_t now_ms, InputRecord* out) {
  int count = 0;
  if (held_count_ > 0) {
    if (now_ms < report_until_ms_ && continues_answer(byte)) {
      held_[held_count_++] = {byte, now_ms};
      if (byte != 'R') return 0;
      // Whole: ESC [ row ; column R, both numbers from 1 on.
      int values[2] = {0, 0};
      int field = 0;
      for (int i = 2; i + 1 < held_count_; ++i) {
        if (held_[i].byte == ';') {
          field = 1;
        } else {
          values[field] = values[field] * 10 + (held_[i].byte - '0');
        }
      }
      if (values[0] > 0 && values[1] > 0 && values[0] <= 9999 && values[1] <= 9999) {
        held_count_ = 0;
        has_cursor_report_ = true;
        cursor_report_ = {values[0], values[1]};
        return 0;
      }
      return release(out);
    }
    count = release(out);
  }
  if (byte == 27 && now_ms < report_until_ms_) {
    held_[0] = {byte, now_ms};
    held_count_ = 1;
    return count;
  }
  return count + key_byte(byte, now_ms, out + count);
}

bool KeyDecoder::continues_answer(uint8_t byte) const {
  if (held_count_ == kMaxAnswerBytes) return false;
  if (held_count_ == 1) return byte == '[';
  const uint8_t last = held_[held_count_ - 1].byte;
  const bool after_digit = last >= '0' && last <= '9';
  bool in_column = false;
  for (int i = 2; i < held_count_; ++i) in_column = in_column || held_[i].byte == ';';
  if (byte >= '0' && byte <= '9') return true;
  if (byte == ';') return after_digit && !in_column;
  return byte == 'R' && after_digit && in_column;
}

int KeyDecoder::release(InputRecord* out) {
  int count = 0;
  const int held = held_count_;
  held_count_ = 0;
  for (int i = 0; i < held; ++i) count += key_byte(held_[i].byte, held_[i].ms, out + count);
  return count;
}

int KeyDecoder::key_byte(uint8_t byte, int64_t now_ms, InputRecord* out) {
  int count = 0;
  // A byte after the timer ran out cannot continue what came before it.
  if (state_ != State::kGround && now_ms >= last_byte_ms_ + kSequenceTimeoutMs)
    count = resolve(out);
  last_byte_ms_ = now_ms;
  return count + sequence_byte(byte, out + count);
}

int KeyDecoder::expire(int64_t now_ms, InputRecord* out) {
  int count = 0;
  if (held_count_ > 0) {
    if (now_ms < report_until_ms_) return 0;
    count = release(out);
  }
  if (state_ != State::kGround && now_ms >= last_byte_ms_ + kSequenceTimeoutMs)
    count += resolve(out + count);
  return count;
}

int KeyDecoder::finish(InputRecord* out) {
  const int count = release(out);
  return count + (state_ != State::kGround ? resolve(out + count) : 0);
}

int KeyDecoder::resolve(InputRecord* out) {
  const State state = state_;
  state_ = State::kGround;
  if (state == State::kEscape) return emit(out, escape_record());
  if (state == State::kEscapeEscape) {
    out[0] = escape_record();
    out[1] = escape_record();
    return 2;
  }
  return 0;  // a truncated sequence or character types nothing
}

void KeyDecoder::start_sequence(bool ss3, bool alt_prefix) {
  state_ = ss3 ? State::kSs3 : State::kCsi;
  ss3_ = ss3;
  alt_prefix_ = alt_prefix;
  parameter_count_ = 0;
  parameters_overflow_ = false;
}

int KeyDecoder::ground(uint8_t byte, InputRecord* out) {
  // With it means in the same read or within the sequence timeout; a LF
  // typed later is an Enter of its own.
  const bool after_cr = after_cr_ && last_byte_ms_ - cr_ms_ <= kSequenceTimeoutMs;
  after_cr_ = byte == 13;
  if (after_cr_) cr_ms_ = last_byte_ms_;
  if (byte == 27) {
    state_ = State::kEscape;
    return 0;
  }
  if (byte == 13) return emit(out, enter_record());
  if (byte == 10) return after_cr ? 0 : emit(out, enter_record());
  if (byte == 127 || byte == 8) return emit(out, backspace_record());
  if (byte == 9) return emit(out, tab_record(0));
  // A zero would read as an extended key without a code, and the key layer
  // would then take the next key for that code.
  if (byte == 0) return 0;
  if (byte < 0x80) return emit(out, character_record(byte));
  if (high_bytes_ != nullptr) {
    const uint8_t typed = high_bytes_[byte - 0x80];
    return typed != 0 ? emit(out, character_record(typed)) : 0;
  }
  swallow_utf8_ = false;
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_needed_ = 1;
    utf8_code_ = byte & 0x1F;
    utf8_minimum_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_needed_ = 2;
    utf8_code_ = byte & 0x0F;
    utf8_minimum_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_needed_ = 3;
    utf8_code_ = byte & 0x07;
    utf8_minimum_ = 0x10000;
  } else {
    return 0;  // not a lead byte
  }
  state_ = State::kUtf8;
  return 0;
}

int KeyDecoder::sequence_byte(uint8_t byte, InputRecord* out) {
  switch (state_) {
    case State::kGround:
      return ground(byte, out);

    case State::kUtf8: {
      if ((byte & 0xC0) != 0x80) {  // broken off: the partial character is dropped
        state_ = State::kGround;
        return ground(byte, out);
      }
      utf8_code_ = utf8_code_ << 6 | (byte & 0x3F);
      if (--utf8_needed_ != 0) return 0;
      state_ = State::kGround;
      if (swallow_utf8_) return 0;
      if (utf8_code_ < utf8_minimum_) return 0;  // an overlong form
      const int typed = cp866_from_unicode(static_cast<char32_t>(utf8_code_));
      return typed > 0 ? emit(out, character_record(static_cast<uint8_t>(typed))) : 0;
    }

    case State::kEscape:
      if (byte == '[' || byte == 'O') {
        start_sequence(byte == 'O', false);
        return 0;
      }
      if (byte == 27) {
        state_ = State::kEscapeEscape;
        return 0;
      }
      if (byte < 0x20 || !meta_prefix_) {  // Escape, then a key of its own
        state_ = State::kGround;
        const int count = emit(out, escape_record());
        return count + ground(byte, out + count);
      }
      // Alt with a key: the terminal's meta prefix. It types nothing.
      state_ = State::kGround;
      if (byte >= 0x80 && high_bytes_ == nullptr) {
        const int count = ground(byte, out);
        swallow_utf8_ = true;
        return count;
      }
      after_cr_ = false;
      return 0;

    case State::kEscapeEscape:
      if (meta_prefix_ && (byte == '[' || byte == 'O')) {  // urxvt's Alt: ESC before the sequence
        start_sequence(byte == 'O', true);
        return 0;
      } else {
        state_ = State::kEscape;
        const int count = emit(out, escape_record());
        return count + sequence_byte(byte, out + count);
      }

    case State::kCsiBracket:
      if (byte < 0x20 || byte >= 0x7F) break;
      state_ = State::kGround;
      return 0;

    case State::kCsi:
    case State::kSs3:
      if (byte < 0x20 || byte >= 0x7F) break;
      if (state_ == State::kCsi && byte == '[' && parameter_count_ == 0) {
        state_ = State::kCsiBracket;
        return 0;
      }
      // '$' ends urxvt's Shift forms; input never carries it as an intermediate.
      if (byte >= 0x40 || byte == '$') {
        state_ = State::kGround;
        return finish_sequence(static_cast<char>(byte), out);
      }
      if (parameter_count_ < kMaxParameters) {
        parameters_[parameter_count_++] = static_cast<char>(byte);
      } else {
        parameters_overflow_ = true;
      }
      return 0;
  }
  // A control byte (ESC included) or a byte outside ASCII breaks off the
  // sequence: what came so far is swallowed, the byte counts on its own.
  state_ = State::kGround;
  return ground(byte, out);
}

int KeyDecoder::finish_sequence(char final_byte, InputRecord* out) {
  if (parameters_overflow_) return 0;
  const Introducer introducer = ss3_ ? Introducer::kSs3 : Introducer::kCsi;
  // Up to two decimal parameters; private markers or intermediates make the
  // sequence one that is not a key.
  int values[2] = {-1, -1};
  int value_count = 0;
  if (parameter_count_ > 0) {
    value_count = 1;
    for (int i = 0; i < parameter_count_; ++i) {
      const char c = parameters_[i];
      if (c == ';') {
        if (++value_count > 2) return 0;
        continue;
      }
      if (c < '0' || c > '9') return 0;
      int& value = values[value_count - 1];
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) return 0;
    }
  }
  for (const SequenceKey& entry : kSequenceKeys) {
    if (entry.introducer != introducer || entry.final_byte != final_byte) continue;
    int modifier = -1;
    if (entry.number < 0) {
      // Letter form: "[1;]m", or a lone "m" after SS3.
      if (value_count == 2) {
        modifier = values[1];
      } else if (value_count == 1 && introducer == Introducer::kSs3) {
        modifier = values[0];
      }
    } else {
      if (value_count == 0 || values[0] != entry.number) continue;
      if (value_count == 2) modifier = values[1];
    }
    uint32_t control_keys = entry.implied_modifiers | modifier_bits(modifier);
    if (alt_prefix_) control_keys |= kLeftAlt;
    switch (entry.key) {
      case Key::kCharacter:
        // A keypad character with Alt or Ctrl has no code the line reader uses.
        if (control_keys & (kLeftAlt | kLeftCtrl)) return 0;
        return emit(out, character_record(static_cast<uint8_t>(entry.character)));
      case Key::kLeft:
        return emit(out, extended_key(kVkLeft, kScanLeft, control_keys));
      case Key::kRight:
        return emit(out, extended_key(kVkRight, kScanRight, control_keys));
      case Key::kHome:
        return emit(out, extended_key(kVkHome, kScanHome, control_keys));
      case Key::kEnd:
        return emit(out, extended_key(kVkEnd, kScanEnd, control_keys));
      case Key::kKeypadEnter:
        return emit(out, enter_key(control_keys | kEnhancedKey));
      case Key::kKeypadSlash:
        return emit(out, key_record(kVkDivide, kScanSlash, '/', control_keys | kEnhancedKey));
      case Key::kBackTab:
        return emit(out, tab_record(kShift));
      case Key::kF1:
      case Key::kF2:
      case Key::kF3:
      case Key::kF4:
        return emit(out, function_key_record(int(entry.key) - int(Key::kF1) + 1, control_keys));
    }
  }
  return 0;  // a sequence that is no key of ours: swallowed whole
}

}  // namespace terminal
