#include "console/number_reading.h"

#include <cmath>

#include "console/runtime_error.h"

namespace console {

namespace {

constexpr int kNumberTextLimit = 255;

// Bytes up to 32 are blanks: the space, the tab, 13, 10 and every other
// control byte.
bool is_blank(uint8_t byte) { return byte <= 32; }

bool at_end(const TextChannel& channel) { return channel.pos >= channel.end; }

uint8_t byte_at_pos(const TextChannel& channel) { return channel.buffer[channel.pos]; }

// The converters look at a text by 1-based position; past the end there is
// nothing.
bool has_byte(const ShortString& text, int i) { return i <= text.length; }
uint8_t byte_of(const ShortString& text, int i) { return static_cast<uint8_t>(text.bytes[i - 1]); }

bool is_decimal_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// 0–15 for a digit of any base, 16 for any other byte.
unsigned digit_value(uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return 16;
}

int skip_spaces_and_tabs(const ShortString& text, int i) {
  while (has_byte(text, i) && (byte_of(text, i) == ' ' || byte_of(text, i) == '\t')) ++i;
  return i;
}

// The largest power of ten that is built in one go: 10^4930 still lies inside
// the extended range (about 1.19·10^4932), so building it never overflows.
constexpr int32_t kScaleStep = 4930;

// q := 10^count by count multiplications by 10, rounded at each step. false
// as soon as q leaves the extended range: every further step would stay
// infinite, so a huge count costs at most about 4933 steps.
bool power_of_ten(int32_t count, long double& q) {
  q = 1;
  for (int32_t k = 0; k < count; ++k) {
    q = q * 10;
    if (std::isinf(q)) return false;
  }
  return true;
}

// One scaling step; false when m × q overflows (m ÷ q cannot, q ≥ 1).
bool scale_by(long double& m, long double q, bool negative_exponent) {
  m = negative_exponent ? m / q : m * q;
  return !std::isinf(m);
}

}  // namespace

// --- readers -----------------------------------------------------------------

bool CHECKREAD(TextChannel& channel) {
  if (at_end(channel)) fill_channel(channel);
  return true;
}

bool NEXTCHAR(TextChannel& channel, ShortString& text, int limit) {
  if (at_end(channel)) return false;
  if (text.length < limit) text.push_back(static_cast<char>(byte_at_pos(channel)));
  ++channel.pos;
  // Taking the last byte of a line, its 10, makes the next line come in now.
  if (at_end(channel)) fill_channel(channel);
  return true;
}

bool IGNORESPACES(TextChannel& channel) {
  ShortString discarded;
  while (!at_end(channel) && is_blank(byte_at_pos(channel))) NEXTCHAR(channel, discarded, 0);
  // Only a fill that delivered nothing ends the skip without a non-blank byte.
  return !at_end(channel);
}

void READNUMERIC(TextChannel& channel, ShortString& text, int limit) {
  while (text.length < limit && !at_end(channel) && !is_blank(byte_at_pos(channel))) {
    NEXTCHAR(channel, text, limit);
  }
}

void READLINEEND(TextChannel& channel) {
  CHECKREAD(channel);
  // Bytes are taken straight from the buffer, not through NEXTCHAR: using up
  // the line must not wait for the next one, which belongs to the next read.
  while (!at_end(channel)) {
    uint8_t byte = byte_at_pos(channel);
    ++channel.pos;
    if (byte == 10) return;
    if (byte == 13) {
      if (!at_end(channel) && byte_at_pos(channel) == 10) ++channel.pos;
      return;
    }
  }
}

void read_number_text(TextChannel& channel, ShortString& text) {
  text.length = 0;
  CHECKREAD(channel);
  IGNORESPACES(channel);
  READNUMERIC(channel, text, kNumberTextLimit);
}

int32_t READINTEGER(TextChannel& channel) {
  ShortString text;
  read_number_text(channel, text);
  int32_t position = 0;
  int32_t value = TEXTTOINTEGER(text, 4, position);
  if (position != 0) io_result = kInvalidNumericFormat;
  return value;
}

long double READREAL(TextChannel& channel) {
  ShortString text;
  read_number_text(channel, text);
  int32_t position = 0;
  long double value = TEXTTOREAL(text, position);
  if (position != 0) io_result = kInvalidNumericFormat;
  return value;
}

// --- integers ----------------------------------------------------------------

bool PARSEPREFIX(const ShortString& text, Prefix& prefix) {
  prefix = Prefix{1, false, 10};
  if (text.length == 0) return false;
  int i = skip_spaces_and_tabs(text, 1);
  if (has_byte(text, i) && byte_of(text, i) == '+') {
    ++i;
  } else if (has_byte(text, i) && byte_of(text, i) == '-') {
    prefix.negative = true;
    ++i;
  }
  if (has_byte(text, i)) {
    uint8_t byte = byte_of(text, i);
    if (byte == '$' || byte == 'X' || byte == 'x') {
      prefix.base = 16;
      ++i;
    } else if (byte == '%') {
      prefix.base = 2;
      ++i;
    } else if (byte == '&') {
      prefix.base = 8;
      ++i;
    } else if (byte == '0' && has_byte(text, i + 1) &&
               (byte_of(text, i + 1) == 'X' || byte_of(text, i + 1) == 'x')) {
      prefix.base = 16;
      i += 2;
    }
  }
  // A last "0" stays: it is the number's one digit.
  while (has_byte(text, i + 1) && byte_of(text, i) == '0') ++i;
  prefix.position = i;
  return true;
}

int32_t TEXTTOINTEGER(const ShortString& text, [[maybe_unused]] int size, int32_t& position) {
  Prefix prefix;
  if (!PARSEPREFIX(text, prefix)) {
    position = prefix.position;
    return 0;
  }
  int i = prefix.position;
  if (!has_byte(text, i)) {
    position = i;
    return 0;
  }
  const uint32_t base = static_cast<uint32_t>(prefix.base);
  const uint64_t limit = base != 10 ? 4294967295u : prefix.negative ? 2147483648u : 2147483647u;
  const uint32_t step_limit = 4294967295u / base;
  uint32_t v = 0;
  for (; has_byte(text, i); ++i) {
    uint32_t d = digit_value(byte_of(text, i));
    // The limit test sees the step's full value: in decimal, v × 10 + d can
    // pass 2^32 while v is still within the step limit, and a wrapped value
    // must not slip under the limit.
    if (d >= base || v > step_limit || uint64_t{v} * base + d > limit) {
      position = i;
      return 0;
    }
    v = v * base + d;
  }
  position = 0;
  return static_cast<int32_t>(prefix.negative ? 0u - v : v);
}

// --- reals -------------------------------------------------------------------

RealConversion convert_real(const ShortString& text) {
  auto fail = [](int i) { return RealConversion{0, i, false}; };

  long double m = 0;
  long double sign = 1;
  int i = skip_spaces_and_tabs(text, 1);
  if (has_byte(text, i) && byte_of(text, i) == '+') {
    ++i;
  } else if (has_byte(text, i) && byte_of(text, i) == '-') {
    sign = -1;
    ++i;
  }

  bool met_digit = false;
  for (; has_byte(text, i) && is_decimal_digit(byte_of(text, i)); ++i) {
    m = m * 10 + static_cast<long double>(byte_of(text, i) - '0');
    met_digit = true;
  }
  if (has_byte(text, i) && byte_of(text, i) == '.') {
    ++i;
    long double q = 1;
    for (; has_byte(text, i) && is_decimal_digit(byte_of(text, i)); ++i) {
      m = m * 10 + static_cast<long double>(byte_of(text, i) - '0');
      q = q * 10;
      met_digit = true;
    }
    m = m / q;
  }
  if (!met_digit) return fail(i);

  // The exponent saturates at the largest 32-bit value: anything from 9863 up
  // overflows in the scaling whatever its size.
  int32_t e = 0;
  bool negative_exponent = false;
  if (has_byte(text, i) && (byte_of(text, i) == 'E' || byte_of(text, i) == 'e')) {
    ++i;
    if (has_byte(text, i) && byte_of(text, i) == '+') {
      ++i;
    } else if (has_byte(text, i) && byte_of(text, i) == '-') {
      negative_exponent = true;
      ++i;
    }
    if (!has_byte(text, i) || !is_decimal_digit(byte_of(text, i))) return fail(i);
    for (; has_byte(text, i) && is_decimal_digit(byte_of(text, i)); ++i) {
      int32_t d = byte_of(text, i) - '0';
      e = e > (INT32_MAX - d) / 10 ? INT32_MAX : e * 10 + d;
    }
  }

  m = m * sign;

  // Scaling, also for e = 0. Stopping at the first infinite q or m keeps a
  // NaN (0 × infinity) out of the result.
  const RealConversion overflow{0, 0, true};
  long double q;
  if (e > kScaleStep) {
    power_of_ten(kScaleStep, q);
    if (!scale_by(m, q, negative_exponent)) return overflow;
    e -= kScaleStep;
  }
  if (!power_of_ten(e, q)) return overflow;
  if (!scale_by(m, q, negative_exponent)) return overflow;

  if (has_byte(text, i)) return fail(i);
  return {m, 0, false};
}

long double TEXTTOREAL(const ShortString& text, int32_t& position) {
  RealConversion result = convert_real(text);
  if (result.overflow) raise_overflow_here();
  position = result.position;
  return result.value;
}

}  // namespace console
