#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/real_format.h"

namespace {

using console::kNoWidth;
using console::STR_REAL;

std::string str_real(long double value, int32_t width = kNoWidth) {
  return std::string(STR_REAL(value, width).view());
}

std::string blanks(size_t count) { return std::string(count, ' '); }

// An 80-bit value from its sign and exponent field and its 64-bit significand,
// for patterns that no double widens to.
long double extended_from_bits(uint16_t sign_and_exponent, uint64_t significand) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &significand, 8);
  bytes[8] = static_cast<unsigned char>(sign_and_exponent & 0xFF);
  bytes[9] = static_cast<unsigned char>(sign_and_exponent >> 8);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The doubles one or two units below a round value, written in hex so that the
// row says which double it is.
static_assert(0.9999999999999999 == 0x1.fffffffffffffp-1);
static_assert(2.9999999999999996 == 0x1.7ffffffffffffp+1);
static_assert(12.999999999999998 == 0x1.9ffffffffffffp+3);
static_assert(9.9999999999999966 == 0x1.3fffffffffffep+3);
static_assert(99999999999999.97 == 0x1.6bcc41e8ffffep+46);

struct RealRow {
  double value;
  const char* text;
};

TEST(StandardRealFormat, DoublesWithoutWidth) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const RealRow rows[] = {
      {1, " 1.00000000000000E+000"},
      {-2.5, "-2.50000000000000E+000"},
      {0, " 0.00000000000000E+000"},
      {-0.0, "-0.00000000000000E+000"},
      {0.1, " 1.00000000000000E-001"},
      {0.5, " 5.00000000000000E-001"},
      {123456.789, " 1.23456789000000E+005"},
      {-1234.5, "-1.23450000000000E+003"},
      {1e-5, " 1.00000000000000E-005"},
      {1e300, " 1.00000000000000E+300"},
      {3.141592653589793, " 3.14159265358979E+000"},
      {0x1p-1074, " 4.94065645841247E-324"},
      {std::numeric_limits<double>::max(), " 1.79769313486232E+308"},
      {0x1.3fffffffffffep+3, " 1.00000000000000E+001"},
      {0x1.fffffffffffffp-1, "  1.0000000000000E+000"},
      {0x1.7ffffffffffffp+1, "  3.0000000000000E+000"},
      {0x1.9ffffffffffffp+3, "  1.3000000000000E+001"},
      {9999999999999996.0, " 1.000000000000000E+016"},
      {0x1.6bcc41e8ffffep+46, " 1.000000000000000E+014"},
      {1000000000000005.0, " 1.00000000000001E+015"},
      {1.000030517578125, " 1.00003051757813E+000"},
      {0.15169192557611333, " 1.51691925576114E-001"},
      {inf, "                  +Inf"},
      {-inf, "                  -Inf"},
      {nan, "                   Nan"},
      {-nan, "                   Nan"},
      // Below one, remainders from about 0.278 of the last place round up:
      // 0.297 and 0.317 do, 0.275 does not.
      {0.1000000000000003, " 1.00000000000001E-001"},
      {0.12345678901234527, " 1.23456789012345E-001"},
      {0.12345678901234531, " 1.23456789012346E-001"},
      // The largest subnormal and the smallest normal double.
      {0x0.fffffffffffffp-1022, " 2.22507385850720E-308"},
      {0x1p-1022, " 2.22507385850720E-308"},
  };
  for (const RealRow& row : rows) {
    EXPECT_EQ(str_real(row.value), row.text) << std::hexfloat << row.value;
  }
}

// Exponent field all ones: the 63 bits below the integer bit decide, whatever
// the integer bit says (pseudo-infinities and pseudo-NaNs of the x87 format).
TEST(StandardRealFormat, SpecialPatternsByTheirBits) {
  struct {
    uint16_t sign_and_exponent;
    uint64_t significand;
    const char* text;
  } rows[] = {
      {0x7FFF, 0x8000000000000000ULL, "+Inf"}, {0xFFFF, 0x8000000000000000ULL, "-Inf"},
      {0x7FFF, 0x0000000000000000ULL, "+Inf"}, {0xFFFF, 0x0000000000000000ULL, "-Inf"},
      {0x7FFF, 0xC000000000000000ULL, "Nan"},  {0xFFFF, 0xC000000000000000ULL, "Nan"},
      {0x7FFF, 0x8000000000000001ULL, "Nan"},  {0x7FFF, 0x4000000000000000ULL, "Nan"},
      {0x7FFF, 0x0000000000000001ULL, "Nan"},
  };
  for (const auto& row : rows) {
    const std::string text = row.text;
    EXPECT_EQ(str_real(extended_from_bits(row.sign_and_exponent, row.significand)),
              blanks(22 - text.size()) + text)
        << std::hex << row.sign_and_exponent << ' ' << row.significand;
  }
}

// Values no double reaches still get a text: four exponent digits.
TEST(StandardRealFormat, ExtendedRangeExponents) {
  EXPECT_EQ(str_real(1e4000L), " 1.00000000000000E+4000");
  EXPECT_EQ(str_real(-1e-4000L), "-1.00000000000000E-4000");
  EXPECT_EQ(str_real(std::numeric_limits<long double>::max()), " 1.18973149535723E+4932");
  EXPECT_EQ(str_real(std::numeric_limits<long double>::denorm_min()), " 3.64519953188248E-4951");
}

struct WidthRow {
  long double value;
  int32_t width;
  std::string text;
};

TEST(StandardRealFormat, GivenWidths) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const std::string one = " 1.00000000000000E+000";
  const WidthRow rows[] = {
      {1, 9, " 1.0E+000"},
      {1, 12, " 1.0000E+000"},
      {1, 15, " 1.0000000E+000"},
      {1, 21, " 1.0000000000000E+000"},
      {1, 22, one},
      {1, 25, blanks(3) + one},
      {1, 255, blanks(233) + one},
      // A text never grows beyond 255 characters.
      {1, 300, blanks(233) + one},
      // A negative width other than the marker gives the digits of no width
      // and pads nothing.
      {1, -1, one},
      {0x1.fffffffffffffp-1L, -1, " 1.0000000000000E+000"},
      {-2.5, 9, "-2.5E+000"},
      {0.15, 9, " 1.5E-001"},
      // The last digit rounds on the fraction, or on the dropped integer digits.
      {1234.5, 11, " 1.235E+003"},
      {1234.4, 11, " 1.234E+003"},
      {12345, 11, " 1.235E+004"},
      {12344.9, 11, " 1.234E+004"},
      // Rounding carries into the integer digits and the 0 is appended: one
      // character more than asked for.
      {9.96, 9, " 1.00E+001"},
      {0.996, 9, " 1.0E+000"},
      // Infinities and NaN skip the widening of small widths.
      {inf, 0, "+Inf"},
      {inf, 6, "  +Inf"},
      {-inf, 9, "     -Inf"},
  };
  for (const WidthRow& row : rows) {
    EXPECT_EQ(str_real(row.value, row.width), row.text)
        << std::hexfloat << row.value << " width " << row.width;
  }
  for (int32_t width = 0; width <= 8; ++width) {
    EXPECT_EQ(str_real(1, width), " 1.0E+000") << "width " << width;
    EXPECT_EQ(str_real(-0.0, width), "-0.0E+000") << "width " << width;
  }
}

// A table from 0 to 1 with 11 points: the abscissa grows by ten roundings of
// X + DX, the sum formed in extended precision and stored as a double.
TEST(StandardRealFormat, ElevenPointsFromZeroToOne) {
  const double XN = 0, XK = 1;
  const int NI = 11;
  const double DX = static_cast<double>((static_cast<long double>(XK) - XN) / (NI - 1));
  const char* expected[] = {
      " 0.00000000000000E+000", " 1.00000000000000E-001", " 2.00000000000000E-001",
      " 3.00000000000000E-001", " 4.00000000000000E-001", " 5.00000000000000E-001",
      " 6.00000000000000E-001", " 7.00000000000000E-001", " 8.00000000000000E-001",
      " 9.00000000000000E-001", "  1.0000000000000E+000",
  };
  double X = XN;
  for (int I = 1; I <= NI; ++I) {
    EXPECT_EQ(str_real(X), expected[I - 1]) << "row " << I << ' ' << std::hexfloat << X;
    X = static_cast<double>(static_cast<long double>(X) + DX);
  }
  EXPECT_EQ(X - DX, 0x1.fffffffffffffp-1);
}

// --- an independent model: exact decimal digits of a double ----------------

// A non-negative integer in base 10^9, least significant limb first.
class BigDecimal {
 public:
  explicit BigDecimal(uint64_t value) {
    do {
      limbs_.push_back(static_cast<uint32_t>(value % kBase));
      value /= kBase;
    } while (value != 0);
  }

  void multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs_) {
      uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
      limb = static_cast<uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }

  void multiply_by_power(uint32_t base, int exponent, int chunk) {
    uint32_t big = 1;
    for (int i = 0; i < chunk; ++i) big *= base;
    for (; exponent >= chunk; exponent -= chunk) multiply(big);
    for (; exponent > 0; --exponent) multiply(base);
  }

  // The leading digits (at least 28 when there are that many), and how many
  // digits the whole number has.
  std::string leading_digits(int& total) const {
    std::string text = std::to_string(limbs_.back());
    total = static_cast<int>(text.size() + 9 * (limbs_.size() - 1));
    for (size_t i = limbs_.size() - 1, taken = 0; i-- > 0 && taken < 3; ++taken) {
      char limb[9];
      uint32_t value = limbs_[i];
      for (int d = 8; d >= 0; --d, value /= 10) limb[d] = static_cast<char>('0' + value % 10);
      text.append(limb, 9);
    }
    return text;
  }

 private:
  static constexpr uint32_t kBase = 1000000000;
  std::vector<uint32_t> limbs_;
};

// |x| = 0.d1 d2 d3 ... × 10^(point), d1 ≠ 0; the leading digits, exact.
struct ExactDigits {
  std::string digits;
  int point;
};

ExactDigits exact_digits(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((1ULL << 52) - 1);
  int binary_exponent = field == 0 ? -1074 : field - 1075;
  if (field != 0) mantissa |= 1ULL << 52;
  BigDecimal number(mantissa);
  int shift = 0;  // |x| = number × 10^shift
  if (binary_exponent >= 0) {
    number.multiply_by_power(2, binary_exponent, 29);
  } else {
    // m / 2^n = m × 5^n / 10^n
    number.multiply_by_power(5, -binary_exponent, 13);
    shift = binary_exponent;
  }
  int total = 0;
  std::string digits = number.leading_digits(total);
  return {digits, total + shift};
}

std::string three_digit_exponent(int e) {
  char text[16];
  std::snprintf(text, sizeof text, "E%c%03d", e >= 0 ? '+' : '-', e >= 0 ? e : -e);
  return text;
}

// The text with `digits` significant digits that rounding half a unit up
// gives, after c has been weighed in: about 0.22 of the last place for values
// below one, nearly nothing above. None when the remainder lies near that
// threshold, or when the rounding carries through every fraction digit (those
// texts give up a digit; the tables above check them).
std::optional<std::string> model_text(double x, int digits) {
  const ExactDigits exact = exact_digits(x);
  std::string kept = exact.digits.substr(0, static_cast<size_t>(digits));
  kept.resize(static_cast<size_t>(digits), '0');
  double remainder = 0, place = 1;
  for (size_t i = static_cast<size_t>(digits); i < exact.digits.size() && i < size_t(digits) + 8;
       ++i) {
    place /= 10;
    remainder += (exact.digits[i] - '0') * place;
  }
  const bool below_one = exact.point <= 0;
  const double threshold = below_one && digits == 15 ? 0.278 : 0.5;
  if (remainder > threshold - 0.04 && remainder < threshold + 0.04) return std::nullopt;

  int exponent = exact.point - 1;
  if (remainder >= threshold) {
    const int integer_digits = below_one ? 0 : exact.point;
    const size_t first_fraction = static_cast<size_t>(std::min(integer_digits, digits));
    const size_t from = first_fraction < kept.size() ? first_fraction : 0;
    if (kept.find_first_not_of('9', from) == std::string::npos) return std::nullopt;
    size_t i = kept.size() - 1;
    while (kept[i] == '9') kept[i--] = '0';
    ++kept[i];
  }
  std::string text = std::signbit(x) ? "-" : " ";
  text += kept[0];
  text += '.';
  text += kept.substr(1);
  text += three_digit_exponent(exponent);
  return text;
}

TEST(StandardRealFormat, ModelRowsAgree) {
  // The model itself, on rows whose texts are known.
  EXPECT_EQ(model_text(123456.789, 15), " 1.23456789000000E+005");
  EXPECT_EQ(model_text(-0x1p-1074, 15), "-4.94065645841247E-324");
  EXPECT_EQ(model_text(0.15169192557611333, 15), " 1.51691925576114E-001");
  EXPECT_EQ(model_text(0x1.fffffffffffffp-1, 15), std::nullopt);
}

double random_double(std::mt19937_64& random, int kind) {
  double x;
  uint64_t bits = random();
  switch (kind) {
    case 0:  // any finite bit pattern
      bits = (bits & ~(0x7FFULL << 52)) | (static_cast<uint64_t>(random() % 2047) << 52);
      break;
    case 1:  // subnormal, of any length
      bits &= (1ULL << (1 + random() % 52)) - 1;
      bits |= random() & (1ULL << 63);
      if ((bits & ~(1ULL << 63)) == 0) bits |= 1;
      break;
    default: {  // a short decimal, near which the texts carry often
      double value = static_cast<double>(random() % 100000000000000000ULL);
      int scale = static_cast<int>(random() % 60) - 30;
      x = static_cast<double>(static_cast<long double>(value) * std::pow(10.0L, scale));
      return random() % 2 ? -x : x;
    }
  }
  std::memcpy(&x, &bits, 8);
  return x;
}

// STR_REAL against the exact decimal expansion, for doubles of the whole range.
TEST(StandardRealFormat, AgreesWithExactRoundingAwayFromThresholds) {
  std::mt19937_64 random(20240611);
  struct {
    int32_t width;
    int digits;
    int count;
  } passes[] = {{kNoWidth, 15, 200000}, {12, 5, 20000}, {9, 2, 20000}};
  for (const auto& pass : passes) {
    int compared = 0, skipped = 0;
    std::vector<std::string> failures;
    for (int n = 0; n < pass.count; ++n) {
      const double x = random_double(random, n % 5 < 3 ? 0 : n % 5 - 2);
      if (x == 0 || !std::isfinite(x)) continue;
      const std::optional<std::string> expected = model_text(x, pass.digits);
      if (!expected) {
        ++skipped;
        continue;
      }
      ++compared;
      const std::string text = str_real(x, pass.width);
      if (text != *expected && failures.size() < 10) {
        char hex[40];
        std::snprintf(hex, sizeof hex, "%a", x);
        failures.push_back(std::string(hex) + ": [" + text + "] expected [" + *expected + "]");
      }
    }
    for (const std::string& failure : failures)
      ADD_FAILURE() << "width " << pass.width << ' ' << failure;
    // The thresholds leave most values to compare.
    EXPECT_GT(compared, 3 * skipped) << "width " << pass.width;
  }
}

// --- the write operations ----------------------------------------------------

using console::ChannelMode;
using console::io_result;
using console::TextChannel;

// What the channel's operations received, in order: the transfer operation
// (full buffer) and the flush operation each take the buffered bytes.
std::string taken;
std::vector<int32_t> transfer_sizes;
int flushes = 0;

uint16_t record_transfer(TextChannel& channel) {
  transfer_sizes.push_back(channel.pos);
  taken.append(reinterpret_cast<const char*>(channel.buffer), static_cast<size_t>(channel.pos));
  channel.pos = 0;
  return 0;
}

uint16_t record_flush(TextChannel& channel) {
  ++flushes;
  taken.append(reinterpret_cast<const char*>(channel.buffer), static_cast<size_t>(channel.pos));
  channel.pos = 0;
  return 0;
}

class WriteOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    io_result = 0;
    taken.clear();
    transfer_sizes.clear();
    flushes = 0;
    console::open_channel(channel, ChannelMode::kOutput, -1, record_transfer, record_flush);
  }
  void TearDown() override { io_result = 0; }

  // Everything written so far: what the operations took and what is buffered.
  std::string written() const {
    return taken + std::string(reinterpret_cast<const char*>(channel.buffer),
                               static_cast<size_t>(channel.pos));
  }

  TextChannel channel;
};

TEST_F(WriteOperations, CountsInFields) {
  struct {
    int32_t value;
    int32_t width;
    const char* text;
  } rows[] = {
      {1, 5, "    1"},
      {12345, 5, "12345"},
      {32767, 5, "32767"},
      {-32768, 5, "-32768"},
      {-7, 3, " -7"},
      {0, 0, "0"},
      {0, 3, "  0"},
      {10, 0, "10"},
      {5, -3, "5"},
      {INT32_MIN, 0, "-2147483648"},
      {INT32_MIN, 12, " -2147483648"},
      {INT32_MAX, 0, "2147483647"},
  };
  for (const auto& row : rows) {
    SetUp();
    console::write_count(channel, row.value, row.width);
    EXPECT_EQ(written(), row.text) << row.value << " in " << row.width;
    EXPECT_EQ(io_result, 0);
  }
}

TEST_F(WriteOperations, UnsignedNumbersHaveNoSign) {
  struct {
    uint32_t value;
    int32_t width;
    const char* text;
  } rows[] = {
      {0, 0, "0"},
      {201, 0, "201"},
      {42, 6, "    42"},
      {4294967295u, 0, "4294967295"},
      {2147483648u, 0, "2147483648"},
  };
  for (const auto& row : rows) {
    SetUp();
    console::write_unsigned(channel, row.value, row.width);
    EXPECT_EQ(written(), row.text) << row.value << " in " << row.width;
  }
}

TEST_F(WriteOperations, TextsAsStoredWithBlanksInFront) {
  // "Точка разрыва" in code page 866; the bytes are written unchanged.
  const std::string russian = "\x92\xae\xe7\xaa\xa0 \xe0\xa0\xa7\xe0\xeb\xa2\xa0";
  struct {
    std::string text;
    int32_t width;
    std::string expected;
  } rows[] = {
      {"abc", 0, "abc"}, {"abc", 5, "  abc"},   {"abcdef", 3, "abcdef"},     {"", 2, "  "},
      {"", 0, ""},       {russian, 0, russian}, {"x", 40, blanks(39) + "x"},
  };
  for (const auto& row : rows) {
    SetUp();
    console::write_text(channel, row.text, row.width);
    EXPECT_EQ(written(), row.expected) << row.text << " in " << row.width;
  }
}

TEST_F(WriteOperations, RealsInTheStandardFormat) {
  console::write_real(channel, -2.5);
  console::write_real(channel, 1, 9);
  EXPECT_EQ(written(), "-2.50000000000000E+000 1.0E+000");
}

TEST_F(WriteOperations, StatementAndLineEnds) {
  console::write_text(channel, "Xn= ");
  EXPECT_EQ(flushes, 0);
  console::end_of_statement(channel);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(taken, "Xn= ");
  console::write_count(channel, 3, 0);
  console::end_of_line(channel);
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(taken, "Xn= 3\r\n");
  EXPECT_EQ(channel.pos, 0);
  // The line ending is the channel's own.
  channel.line_ending[0] = 'a';
  channel.line_ending[1] = 'b';
  console::end_of_line(channel);
  EXPECT_EQ(taken, "Xn= 3\r\nab");
  EXPECT_TRUE(transfer_sizes.empty());
}

// Each write operation, and the line end, on a channel in any state.
const struct {
  const char* name;
  void (*operation)(TextChannel&);
} kWrites[] = {
    {"text", [](TextChannel& c) { console::write_text(c, "abc", 5); }},
    {"count", [](TextChannel& c) { console::write_count(c, -12, 5); }},
    {"unsigned", [](TextChannel& c) { console::write_unsigned(c, 12, 5); }},
    {"real", [](TextChannel& c) { console::write_real(c, 1.5L); }},
    {"end of line", [](TextChannel& c) { console::end_of_line(c); }},
};

TEST_F(WriteOperations, WrongModeSetsTheResultAndWritesNothing) {
  struct {
    ChannelMode mode;
    uint16_t result;
  } modes[] = {{ChannelMode::kInput, 105}, {ChannelMode::kClosed, 103}};
  for (const auto& mode : modes) {
    for (const auto& write : kWrites) {
      SetUp();
      channel.mode = mode.mode;
      write.operation(channel);
      EXPECT_EQ(io_result, mode.result) << write.name;
      EXPECT_EQ(written(), "") << write.name;
      EXPECT_EQ(flushes, 0) << write.name;
    }
  }
}

TEST_F(WriteOperations, NothingHappensAfterAFailure) {
  for (const auto& write : kWrites) {
    SetUp();
    io_result = 101;
    write.operation(channel);
    EXPECT_EQ(io_result, 101) << write.name;
    EXPECT_EQ(written(), "") << write.name;
    EXPECT_EQ(flushes, 0) << write.name;
    // The earlier failure stands on a channel of the wrong mode too.
    channel.mode = ChannelMode::kInput;
    write.operation(channel);
    EXPECT_EQ(io_result, 101) << write.name;
  }
}

// A full buffer goes to the transfer operation in 256-byte pieces; the rest
// stays buffered until the statement ends.
TEST_F(WriteOperations, LongOutputPassesThroughTheBufferInPieces) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
  console::write_text(channel, text);
  EXPECT_EQ(transfer_sizes, (std::vector<int32_t>{256, 256}));
  EXPECT_EQ(channel.pos, 88);
  console::end_of_line(channel);
  EXPECT_EQ(taken, text + "\r\n");

  SetUp();
  console::write_text(channel, "x", 700);
  console::write_count(channel, 7, 300);
  EXPECT_EQ(written(), blanks(699) + "x" + blanks(299) + "7");
  EXPECT_EQ(transfer_sizes, (std::vector<int32_t>{256, 256, 256}));
}

}  // namespace
