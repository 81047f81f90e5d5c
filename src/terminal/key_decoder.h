// The key decoder: terminal input bytes in, key records out. It is fed bytes
// as they arrive and keeps its state across feeds, so a sequence split over
// several reads still parses. Time is an explicit input: a lone Escape is told
// apart from the start of a sequence by structure, and only while the bytes so
// far end mid-sequence does a short timer decide. While the terminal's answer
// to a cursor position request is awaited, the bytes that may begin it are
// held with the times they came: they are the answer once it is whole, and
// the keys they are, read as at any other time, as soon as they cannot be.
#pragma once

#include <cstdint>

#include "device/device.h"

namespace terminal {

// How long the bytes so far may end mid-sequence before they are resolved:
// a lone Escape becomes the Escape key, a truncated sequence is swallowed.
inline constexpr int64_t kSequenceTimeoutMs = 50;

// The most records one call of feed, expire or finish appends: every byte
// types at most one, and the bytes held for an answer are typed at once.
inline constexpr int kMaxRecordsPerStep = 16;

class KeyDecoder {
 public:
  // For a single-byte terminal encoding: the code page 866 byte typed by each
  // byte 0x80..0xFF (0: types nothing). Null (the default) decodes UTF-8.
  void set_single_byte_input(const uint8_t* high_bytes) { high_bytes_ = high_bytes; }
  // Whether ESC before a key means Alt with that key, as terminals send it.
  // Off for a pipe or a file: ESC is then the Escape key unless a whole key
  // sequence follows it.
  void set_meta_prefix(bool on) { meta_prefix_ = on; }

  // Feeds one byte that arrived at now_ms (any monotonic origin). Appends the
  // records it completes to out and returns their number.
  int feed(uint8_t byte, int64_t now_ms, device::InputRecord* out);
  // Resolves bytes left mid-sequence once their timer has run out.
  int expire(int64_t now_ms, device::InputRecord* out);
  // End of input: resolves whatever is pending at once.
  int finish(device::InputRecord* out);

  // True while the bytes so far end mid-sequence or may begin an answer;
  // deadline() is then when expire resolves them.
  bool mid_sequence() const { return held_count_ > 0 || state_ != State::kGround; }
  int64_t deadline() const;

  // Until until_ms (0: not at all) the terminal's answer to a cursor
  // position request is awaited: a whole CSI row ; column R is then that
  // answer, however slowly its bytes come, and it types nothing. Bytes that
  // turn out to be no answer (ESC and a byte an answer cannot go on with, a
  // sequence with another final byte, an answer's beginning left when the
  // wait ends) are read as keys, each at the time it came, exactly as when
  // none is awaited. At any other time an answer's bytes are a key too
  // (CSI 1 ; m R is F3 with modifiers, as xterm sends it).
  void expect_cursor_report(int64_t until_ms) { report_until_ms_ = until_ms; }

  // An awaited answer is no key: the decoder keeps it (1-based) for the
  // caller.
  struct CursorReport {
    int row = 0;
    int column = 0;
  };
  bool take_cursor_report(CursorReport& report) {
    if (!has_cursor_report_) return false;
    report = cursor_report_;
    has_cursor_report_ = false;
    return true;
  }

 private:
  enum class State : uint8_t {
    kGround,
    kUtf8,          // inside a multi-byte UTF-8 character
    kEscape,        // ESC
    kEscapeEscape,  // ESC ESC: Alt with a sequence, or two Escapes
    kCsi,           // ESC [ ...
    kCsiBracket,    // ESC [ [ : the Linux console's function keys, one byte more
    kSs3,           // ESC O ...
  };

  // A byte as a key, with no answer awaited.
  int key_byte(uint8_t byte, int64_t now_ms, device::InputRecord* out);
  // Whether the byte goes on with the answer begun by the bytes held.
  bool continues_answer(uint8_t byte) const;
  // The bytes held, as keys at the times they came.
  int release(device::InputRecord* out);
  void start_sequence(bool ss3, bool alt_prefix);
  int ground(uint8_t byte, device::InputRecord* out);
  int sequence_byte(uint8_t byte, device::InputRecord* out);
  int finish_sequence(char final_byte, device::InputRecord* out);
  int resolve(device::InputRecord* out);

  State state_ = State::kGround;
  const uint8_t* high_bytes_ = nullptr;
  int64_t last_byte_ms_ = 0;
  bool ss3_ = false;
  bool alt_prefix_ = false;    // the sequence came after an extra ESC
  bool swallow_utf8_ = false;  // the character is Alt + key: it types nothing
  bool meta_prefix_ = true;
  bool after_cr_ = false;  // a LF that comes with the CR before it is the same Enter
  int64_t cr_ms_ = 0;
  int64_t report_until_ms_ = 0;
  // The bytes that may begin an answer: ESC [ row ; column R at the longest.
  struct HeldByte {
    uint8_t byte;
    int64_t ms;
  };
  static constexpr int kMaxAnswerBytes = 12;
  HeldByte held_[kMaxAnswerBytes] = {};
  uint8_t held_count_ = 0;
  bool has_cursor_report_ = false;
  CursorReport cursor_report_;
  uint8_t utf8_needed_ = 0;
  uint32_t utf8_code_ = 0;
  uint32_t utf8_minimum_ = 0;
  // Parameter and intermediate bytes of the sequence under way.
  static constexpr int kMaxParameters = 16;
  char parameters_[kMaxParameters] = {};
  uint8_t parameter_count_ = 0;
  bool parameters_overflow_ = false;
};

}  // namespace terminal
