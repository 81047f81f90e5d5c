#include "console/real_format.h"

#include <cmath>
#include <cstring>

#include "base/x87.h"

namespace console {

namespace {

// An 80-bit value from its biased exponent and its 64-bit significand (the
// explicit integer bit included), so that the constants below are exactly the
// bit patterns the format is defined with. Only normal values are built.
constexpr long double from_bits(uint16_t biased_exponent, uint64_t significand) {
  long double value = static_cast<long double>(significand);  // exact: 64 bits fit
  int shift = static_cast<int>(biased_exponent) - 16383 - 63;
  for (; shift > 0; --shift) value *= 2;
  for (; shift < 0; ++shift) value /= 2;
  return value;
}

// The rounding correction c, about 2.2204460493E-16, and one tenth.
constexpr long double kCorrection = from_bits(0x3FCB, 0x800000000C4D485BULL);
constexpr long double kOneTenth = from_bits(0x3FFB, 0xCCCCCCCCCCCCCCCDULL);

static_assert(kCorrection == 0x800000000C4D485Bp-115L);
static_assert(kOneTenth == 0xCCCCCCCCCCCCCCCDp-67L);

constexpr int kDefaultWidth = 22;
constexpr int kMinimumWidth = 9;
constexpr int kExponentField = 5;
constexpr int kDigits = kDefaultWidth - kExponentField - 2;  // 15
constexpr int kRingSize = 18;
constexpr int kTextLimit = ShortString::kCapacity;

long double int_part(long double x) { return x87::truncate(x); }
long double frac_part(long double x) { return x - x87::truncate(x); }  // exact

// trunc(x) as an integer, for the digit steps: there x lies in (−1, 20). A
// value that is not a number (an unnormal operand turns into one) gives 0
// instead of an undefined conversion.
int digit_of(long double x) {
  if (!(x > -1000.0L && x < 1000.0L)) return 0;
  return x87::integral_to_int(x87::truncate(x));
}

// The work string: [0] the sign slot, [1] the carry slot, digits from [2] on.
// At most 2 + 16 digits are ever appended, and the final form adds the point,
// "E", the exponent sign and at most four exponent digits.
struct WorkString {
  char text[40];
  int length;

  void append(char c) { text[length++] = c; }

  // ROUNDSTR: one up at position i, carrying to the left past "9"s. The carry
  // slot never holds more than "1", so the carry stops there at the latest.
  void round_up_at(int i) {
    while (i >= 1) {
      if (text[i] < '9') {
        ++text[i];
        return;
      }
      text[i] = '0';
      --i;
    }
  }

  // A digit above 9 leaves its last decimal and carries into the one before.
  void append_digit(int digit) {
    if (digit > 9) {
      append(static_cast<char>('0' + digit - 10));
      round_up_at(length - 2);
    } else {
      append(static_cast<char>('0' + digit));
    }
  }
};

struct Bits {
  bool negative;
  uint16_t biased_exponent;
  uint64_t significand;  // the explicit integer bit is bit 63
};

Bits bits_of(long double value) {
  unsigned char bytes[10];
  std::memcpy(bytes, &value, sizeof bytes);
  Bits bits{};
  for (int i = 7; i >= 0; --i) bits.significand = (bits.significand << 8) | bytes[i];
  uint16_t top = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
  bits.negative = (top & 0x8000) != 0;
  bits.biased_exponent = top & 0x7FFF;
  return bits;
}

ShortString padded(const char* text, int length, int32_t width) {
  ShortString result;
  const int target = width > kTextLimit ? kTextLimit : width;
  for (int blanks = target - length; blanks > 0; --blanks) result.push_back(' ');
  for (int i = 0; i < length; ++i) result.push_back(text[i]);
  return result;
}

}  // namespace

ShortString STR_REAL(long double value, int32_t width) {
  // 1. Width.
  if (width == kNoWidth) width = kDefaultWidth;

  // 2. Infinities and NaN, from the bit pattern: an all-ones exponent is
  // infinite when the 63 bits below the integer bit are clear.
  const Bits bits = bits_of(value);
  if (bits.biased_exponent == 0x7FFF) {
    if ((bits.significand & 0x7FFFFFFFFFFFFFFFULL) == 0)
      return padded(bits.negative ? "-Inf" : "+Inf", 4, width);
    return padded("Nan", 3, width);
  }

  // 3. Sign; −0 counts as negative.
  const bool negative = bits.negative;
  long double d = std::fabs(value);

  // 4. Precision.
  int p = kDigits;
  if (width >= 0 && width < kMinimumWidth) width = kMinimumWidth;
  if (width >= kMinimumWidth && width < kDefaultWidth) p = width - 7;

  // 5. Start: sign slot and carry slot.
  WorkString work;
  work.length = 0;
  work.append(' ');
  work.append('0');
  int e = 0;

  const long double one_minus_c = 1.0L - kCorrection;
  const long double tenth_minus_c = kOneTenth - kCorrection;

  // 6. Integer digits (GETINTPART). The quotients t(1) = d, t(i+1) = t(i)/10
  // above 1 − c; t(i) lives in ring slot (i − 1) mod 18, the oldest ones being
  // overwritten, which the 16 digits read back never reach.
  long double ring[kRingSize];
  int k = 0;
  for (long double t = d; t > one_minus_c; t = t / 10) ring[k++ % kRingSize] = t;
  auto quotient = [&ring](int i) { return ring[(i - 1) % kRingSize]; };

  if (k > 0) {
    e = k - 1;
    long double q = 0;
    int j = k;
    // Most significant first; each digit is what t(j) adds to ten times the
    // integer part of t(j + 1).
    for (;;) {
      const long double t = quotient(j);
      work.append_digit(digit_of(t - q));
      --p;
      q = int_part(t) * 10;
      if (p == 0 || j == 1) break;
      --j;
    }
    // Digits left over: round at the first dropped one and skip step 9.
    if (p == 0 && j > 1) {
      p = -1;
      if (int_part((quotient(j - 1) - q) + kCorrection) >= 5) work.round_up_at(work.length - 1);
    }
  }

  // 7. Fraction.
  if (d > one_minus_c) d = frac_part(d);

  // 8. Values below one are scaled into [0.1 − c, 1).
  if (k == 0 && d != 0) {
    while (d < tenth_minus_c) {
      d = d * 10;
      --e;
    }
    --e;
  }

  // 9. Rounding and fraction digits.
  if (p >= 0) {
    long double power = 1;
    for (int i = 0; i < p; ++i) power = power * 10;
    const long double h = 0.5L / power;
    d = d + kCorrection;
    if (d >= h) d = d + h;
    // The rounding carried into the digits already there: one fraction digit
    // fewer, or a 0 when none is left to produce.
    if (int_part(d) == 1) {
      work.round_up_at(work.length - 1);
      d = frac_part(d);
      --p;
      if (p == 0) work.append('0');
    }
    for (int i = p; i > 0; --i) {
      if (d > 1)
        d = frac_part(d) * 10;
      else
        d = d * 10;
      work.append_digit(digit_of(d));
    }
  }

  // 10. Final form: drop an unused carry slot, sign, point, exponent.
  if (work.text[1] == '0') {
    std::memmove(work.text + 1, work.text + 2, static_cast<size_t>(work.length - 2));
    --work.length;
  } else {
    ++e;
  }
  if (negative) work.text[0] = '-';
  std::memmove(work.text + 3, work.text + 2, static_cast<size_t>(work.length - 2));
  work.text[2] = '.';
  ++work.length;
  work.append('E');
  work.append(e >= 0 ? '+' : '-');
  int magnitude = e >= 0 ? e : -e;
  char exponent[8];
  int count = 0;
  do {
    exponent[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count < 3) exponent[count++] = '0';
  while (count > 0) work.append(exponent[--count]);

  // 11. Width.
  return padded(work.text, work.length, width);
}

namespace {

// The write operations run only on a channel open for output and while no
// earlier operation has failed.
bool writable(TextChannel& channel) {
  if (io_result != 0) return false;
  if (channel.mode != ChannelMode::kOutput) {
    io_result = channel.mode == ChannelMode::kInput ? 105 : 103;
    return false;
  }
  return true;
}

constexpr char kBlanks[] = "                                ";  // 32 blanks

// Blanks in front up to the field width; the text itself is never cut.
void append_in_field(TextChannel& channel, std::string_view text, int32_t width) {
  int64_t blanks = static_cast<int64_t>(width) - static_cast<int64_t>(text.size());
  while (blanks > 0) {
    int64_t piece = blanks < 32 ? blanks : 32;
    append_bytes(channel, std::string_view(kBlanks, static_cast<size_t>(piece)));
    blanks -= piece;
  }
  append_bytes(channel, text);
}

// Decimal digits of a magnitude: least significant first, then reversed.
void append_decimal(TextChannel& channel, uint32_t magnitude, bool minus, int32_t width) {
  char reversed[10];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  char text[11];
  int length = 0;
  if (minus) text[length++] = '-';
  while (count > 0) text[length++] = reversed[--count];
  append_in_field(channel, std::string_view(text, static_cast<size_t>(length)), width);
}

}  // namespace

void write_real(TextChannel& channel, long double value, int32_t width) {
  if (!writable(channel)) return;
  const ShortString text = STR_REAL(value, width);
  append_bytes(channel, text.view());
}

void write_count(TextChannel& channel, int32_t value, int32_t width) {
  if (!writable(channel)) return;
  // The magnitude in unsigned arithmetic, so that −2^31 needs no negation of
  // a signed value.
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  append_decimal(channel, magnitude, value < 0, width);
}

void write_unsigned(TextChannel& channel, uint32_t value, int32_t width) {
  if (!writable(channel)) return;
  append_decimal(channel, value, false, width);
}

void write_text(TextChannel& channel, std::string_view bytes, int32_t width) {
  if (!writable(channel)) return;
  append_in_field(channel, bytes, width);
}

void end_of_statement(TextChannel& channel) { flush_channel(channel); }

void end_of_line(TextChannel& channel) {
  if (!writable(channel)) return;
  append_bytes(channel, std::string_view(reinterpret_cast<const char*>(channel.line_ending), 2));
  flush_channel(channel);
}

}  // namespace console
