#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/number_reading.h"
#include "console/runtime_error.h"

namespace console {
namespace {

// --- helpers -----------------------------------------------------------------

// The 80 bits of an extended value as 20 hex digits, sign and exponent first.
std::string bits80(long double value) {
  uint64_t significand;
  uint16_t sign_exponent;
  std::memcpy(&significand, &value, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  char text[21];
  std::snprintf(text, sizeof text, "%04X%016llX", sign_exponent,
                static_cast<unsigned long long>(significand));
  return text;
}

uint64_t bits64(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return bits;
}

// The line reader as the readers see it: each fill is one scripted line with
// its 13 10. A script that runs out serves "!" lines, which stop any blank
// skipping, and the test notices ran_out.
struct LineScript {
  std::vector<std::string> lines;
  size_t served = 0;
  bool ran_out = false;
};
LineScript script;

uint16_t serve_line(TextChannel& channel) {
  std::string line = "!";
  if (script.served < script.lines.size()) {
    line = script.lines[script.served];
  } else {
    script.ran_out = true;
  }
  ++script.served;
  line += "\r\n";
  std::memcpy(channel.buffer, line.data(), line.size());
  channel.pos = 0;
  channel.end = static_cast<int32_t>(line.size());
  return 0;
}

class NumberReading : public ::testing::Test {
 protected:
  void SetUp() override { io_result = 0; }
  void TearDown() override { io_result = 0; }

  // A channel that starts empty, as the standard input channel does.
  void start(std::vector<std::string> lines) {
    script = LineScript{std::move(lines)};
    open_channel(channel, ChannelMode::kInput, 0, serve_line, nullptr);
  }

  // p stands on the first byte after a number text.
  void expect_after_number_text() {
    ASSERT_GT(channel.pos, 0);
    ASSERT_LT(channel.pos, channel.end);
    EXPECT_LE(channel.buffer[channel.pos], 32);
    EXPECT_GT(channel.buffer[channel.pos - 1], 32);
  }

  TextChannel channel;
};

// --- whole typed lines ---------------------------------------------------------

enum class Outcome {
  kValue,          // read without error; the exact value
  kStoredZero,     // read without error; stored as the double +0
  kStoreOverflow,  // read without error; storing it as a double gives 205
  kReadOverflow,   // 205 during the read
  kInvalid,        // 106
};

struct Expected {
  Outcome outcome;
  long double value = 0;
};

struct TypedLines {
  std::vector<std::string> lines;
  Expected real;
  Expected integer;
  size_t served = 1;  // lines read before the value's line end is discarded
};

constexpr Expected kBad{Outcome::kInvalid};
Expected value(long double v) { return {Outcome::kValue, v}; }

const std::vector<TypedLines> kTypedLines = {
    {{"1.5"}, value(1.5L), kBad},
    {{" -2e3"}, value(-2000), kBad},
    {{"+7"}, value(7), value(7)},
    {{"1,5"}, kBad, kBad},
    {{"abc"}, kBad, kBad},
    {{"1.5xyz"}, kBad, kBad},
    {{"", "5"}, value(5), value(5), 2},
    {{"   ", "5"}, value(5), value(5), 2},
    {{"", "", " ", "\t", "5"}, value(5), value(5), 5},
    {{"3 4"}, value(3), value(3)},
    {{".5"}, value(0.5L), kBad},
    {{"5."}, value(5), kBad},
    {{"."}, kBad, kBad},
    {{"1e"}, kBad, kBad},
    {{"e5"}, kBad, kBad},
    {{"1E3"}, value(1000), kBad},
    {{"1e+3"}, value(1000), kBad},
    {{"1e-3"}, value(0.001L), kBad},
    {{"-0"}, value(-0.0L), value(0)},
    {{"Inf"}, kBad, kBad},
    {{"NaN"}, kBad, kBad},
    {{"$1F"}, kBad, value(31)},
    {{"0x1F"}, kBad, value(31)},
    {{"x1F"}, kBad, value(31)},
    {{"%101"}, kBad, value(5)},
    {{"&17"}, kBad, value(15)},
    {{"$FFFFFFFF"}, kBad, value(-1)},
    {{"-$10"}, kBad, value(-16)},
    {{"007"}, value(7), value(7)},
    {{"40000"}, value(40000), value(40000)},
    {{"2147483648"}, value(2147483648.0L), kBad},
    {{"-2147483648"}, value(-2147483648.0L), value(-2147483648.0L)},
    {{"1e400"}, {Outcome::kStoreOverflow}, kBad},
    {{"1e-400"}, {Outcome::kStoredZero}, kBad},
    {{"0e9863"}, {Outcome::kReadOverflow}, kBad},
};

// The driver's sequence for one value: the read, then, when it succeeded, the
// discarding of the rest of the line.
TEST_F(NumberReading, WholeTypedLines) {
  for (const TypedLines& row : kTypedLines) {
    for (bool integer : {false, true}) {
      const Expected& expected = integer ? row.integer : row.real;
      SCOPED_TRACE("line \"" + row.lines.back() + "\" at the " + (integer ? "N" : "real") +
                   " prompt");
      io_result = 0;
      start(row.lines);

      if (expected.outcome == Outcome::kReadOverflow) {
        EXPECT_EXIT(READREAL(channel), ::testing::ExitedWithCode(205), "");
        EXPECT_TRUE(convert_real(ShortString(row.lines.back())).overflow);
        continue;
      }

      long double real = 0;
      int32_t whole = 0;
      if (integer) {
        whole = READINTEGER(channel);
      } else {
        real = READREAL(channel);
      }

      if (expected.outcome == Outcome::kInvalid) {
        EXPECT_EQ(io_result, kInvalidNumericFormat);
        EXPECT_EQ(whole, 0);
        EXPECT_EQ(bits80(real), bits80(0.0L));
        continue;
      }
      ASSERT_EQ(io_result, 0);
      expect_after_number_text();
      switch (expected.outcome) {
        case Outcome::kValue:
          if (integer) {
            EXPECT_EQ(whole, static_cast<int32_t>(expected.value));
          } else {
            EXPECT_EQ(bits80(real), bits80(expected.value));
          }
          break;
        case Outcome::kStoredZero:
          EXPECT_NE(real, 0);
          EXPECT_EQ(bits64(static_cast<double>(real)), 0u);
          break;
        case Outcome::kStoreOverflow:
          EXPECT_TRUE(std::isfinite(real));
          EXPECT_TRUE(std::isinf(static_cast<double>(real)));
          break;
        default:
          break;
      }

      READLINEEND(channel);
      EXPECT_EQ(channel.pos, channel.end);
      EXPECT_EQ(script.served, row.served);
      EXPECT_FALSE(script.ran_out);
    }
  }
}

// --- the readers ---------------------------------------------------------------

TEST_F(NumberReading, TabIsABlank) {
  start({"1\t2"});
  EXPECT_EQ(READREAL(channel), 1);
  EXPECT_EQ(channel.pos, 1);
  READLINEEND(channel);
  EXPECT_EQ(channel.pos, channel.end);
  EXPECT_EQ(script.served, 1u);
}

// READLINEEND stops after a 10 inside the line, so the next read takes the
// rest of the same line without a new fill.
TEST_F(NumberReading, ByteTenInsideALine) {
  start({"1\n 2"});
  EXPECT_EQ(READREAL(channel), 1);
  READLINEEND(channel);
  EXPECT_EQ(channel.pos, 2);
  EXPECT_EQ(READREAL(channel), 2);
  EXPECT_EQ(script.served, 1u);
  READLINEEND(channel);
  EXPECT_EQ(channel.pos, channel.end);
  EXPECT_EQ(script.served, 1u);
}

TEST_F(NumberReading, LineEndStopsAfterThirteenTakingOneTen) {
  struct Row {
    std::string line;
    int32_t pos_after;
  };
  const Row rows[] = {
      {"ab\rcd", 3},    // a 13 alone ends the line too
      {"ab\r\ncd", 4},  // 13 10 is one line end
      {"ab\n\rcd", 3},  // 10 first: the 13 belongs to what follows
      {"", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    start({row.line});
    CHECKREAD(channel);
    READLINEEND(channel);
    EXPECT_EQ(channel.pos, row.pos_after);
    EXPECT_EQ(script.served, 1u);
  }
}

// The final wait: with the buffer used up, READLINEEND reads one more line,
// whatever it holds, and discards it.
TEST_F(NumberReading, LineEndWithNothingPendingReadsOneLine) {
  start({"7 8 9", "10"});
  READLINEEND(channel);
  EXPECT_EQ(script.served, 1u);
  EXPECT_EQ(channel.pos, channel.end);
  EXPECT_EQ(READINTEGER(channel), 10);
  EXPECT_EQ(script.served, 2u);
}

// Taking a line's last byte calls the fill before NEXTCHAR returns.
TEST_F(NumberReading, NextCharFillsAsSoonAsTheLineIsUsedUp) {
  start({"7", "8"});
  CHECKREAD(channel);
  ShortString text;
  EXPECT_TRUE(NEXTCHAR(channel, text, 2));
  EXPECT_TRUE(NEXTCHAR(channel, text, 2));
  EXPECT_EQ(script.served, 1u);
  EXPECT_TRUE(NEXTCHAR(channel, text, 2));
  EXPECT_EQ(script.served, 2u);
  EXPECT_EQ(channel.pos, 0);
  EXPECT_EQ(text.view(), "7\r");  // the limit keeps the 10 out
}

TEST_F(NumberReading, NextCharOnAnEmptyBufferFails) {
  TextChannel empty;
  open_channel(empty, ChannelMode::kInput, 0, nullptr, nullptr);
  ShortString text;
  EXPECT_FALSE(NEXTCHAR(empty, text, 255));
  EXPECT_FALSE(IGNORESPACES(empty));
  EXPECT_EQ(text.length, 0);
  // A read over it ends without waiting: an empty number text is invalid.
  EXPECT_EQ(READINTEGER(empty), 0);
  EXPECT_EQ(io_result, kInvalidNumericFormat);
}

TEST_F(NumberReading, NumericTextStopsAt255Bytes) {
  open_channel(channel, ChannelMode::kInput, 0, nullptr, nullptr);
  std::memset(channel.buffer, '7', sizeof channel.buffer);
  channel.end = kChannelCapacity;
  ShortString text;
  READNUMERIC(channel, text, 255);
  EXPECT_EQ(text.length, 255);
  EXPECT_EQ(channel.pos, 255);
}

// --- the integer converter ------------------------------------------------------

TEST(TextToInteger, ValuesAndFailurePositions) {
  struct Row {
    const char* text;
    int32_t value;
    int32_t position;
  };
  const Row rows[] = {
      {"0", 0, 0},
      {"-0", 0, 0},
      {" \t-7", -7, 0},
      {"0000000000000000000000000001", 1, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", INT32_MIN, 0},
      {"$FFFFFFFF", -1, 0},
      {"$000000000000FFFFFFFF", -1, 0},
      {"0XffffFFFF", -1, 0},
      {"$80000000", INT32_MIN, 0},
      {"-$80000000", INT32_MIN, 0},
      {"-$FFFFFFFF", 1, 0},
      {"%11111111111111111111111111111111", -1, 0},
      {"&37777777777", -1, 0},
      {"", 0, 1},
      {"-", 0, 2},
      {"  ", 0, 3},
      {"$", 0, 2},
      {"0x", 0, 3},
      {"X", 0, 2},
      {"+-1", 0, 2},
      {"0x-1", 0, 3},
      {"00x1", 0, 3},
      {"12a", 0, 3},
      {"1 2", 0, 2},
      {"$1G", 0, 3},
      {"%102", 0, 4},
      {"&8", 0, 2},
      {"1.5", 0, 2},
      {"2147483648", 0, 10},
      {"-2147483649", 0, 11},
      {"4294967295", 0, 10},
      // v × 10 + d passes 2^32 here; it must not wrap to 0 … 3.
      {"4294967296", 0, 10},
      {"4294967299", 0, 10},
      {"99999999999", 0, 10},
      {"$100000000", 0, 10},
      {"%111111111111111111111111111111111", 0, 34},
      {"&40000000000", 0, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    int32_t position = -1;
    EXPECT_EQ(TEXTTOINTEGER(ShortString(row.text), 4, position), row.value);
    EXPECT_EQ(position, row.position);
  }
}

TEST(TextToInteger, PrefixReportsBaseSignAndFirstDigit) {
  struct Row {
    const char* text;
    Prefix expected;
  };
  const Row rows[] = {
      {"12", {1, false, 10}},  {" -$1f", {4, true, 16}}, {"+%0", {3, false, 2}},
      {"&007", {4, false, 8}}, {"0x00", {4, false, 16}}, {"x", {2, false, 16}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Prefix prefix;
    ASSERT_TRUE(PARSEPREFIX(ShortString(row.text), prefix));
    EXPECT_EQ(prefix.position, row.expected.position);
    EXPECT_EQ(prefix.negative, row.expected.negative);
    EXPECT_EQ(prefix.base, row.expected.base);
  }
  Prefix prefix;
  EXPECT_FALSE(PARSEPREFIX(ShortString(""), prefix));
  EXPECT_EQ(prefix.position, 1);
}

// Random values in every base and prefix spelling against a model that
// accumulates in 64 bits and fails at the first digit whose running value
// passes the base's limit.
TEST(TextToInteger, AgreesWithAWideModel) {
  std::mt19937_64 random(20240611);
  const char* const prefixes[][4] = {{"%"}, {"&"}, {""}, {"$", "0x", "0X", "x"}};
  const uint32_t bases[] = {2, 8, 10, 16};
  const char digits[] = "0123456789ABCDEF";
  for (int trial = 0; trial < 20000; ++trial) {
    int kind = static_cast<int>(random() % 4);
    uint32_t base = bases[kind];
    bool negative = random() % 2;
    uint64_t v = random() >> (random() % 64);
    if (random() % 4 == 0) v = 2147483646 + random() % 4;
    if (random() % 4 == 0) v = 4294967293 + random() % 6;

    std::string body;
    for (uint64_t rest = v; rest != 0; rest /= base) body.insert(body.begin(), digits[rest % base]);
    if (body.empty()) body = "0";
    body.insert(0, random() % 3, '0');
    if (base == 16 && random() % 2) {
      for (char& c : body) c = static_cast<char>(std::tolower(c));
    }
    const char* prefix = prefixes[kind][base == 16 ? random() % 4 : 0];
    std::string sign = negative ? "-" : (random() % 4 == 0 ? "+" : "");
    std::string text = sign + prefix + body;
    SCOPED_TRACE(text);

    const uint64_t limit = base != 10 ? 4294967295u : negative ? 2147483648u : 2147483647u;
    int32_t expected_position = 0;
    uint64_t running = 0;
    size_t first_digit = sign.size() + std::strlen(prefix);
    for (size_t k = first_digit; k < text.size(); ++k) {
      running = running * base +
                static_cast<uint64_t>(std::strchr(digits, std::toupper(text[k])) - digits);
      if (running > limit) {
        expected_position = static_cast<int32_t>(k + 1);
        break;
      }
    }
    int32_t position = -1;
    int32_t result = TEXTTOINTEGER(ShortString(text), 4, position);
    ASSERT_EQ(position, expected_position);
    if (expected_position == 0) {
      uint32_t magnitude = static_cast<uint32_t>(v);
      ASSERT_EQ(result, static_cast<int32_t>(negative ? 0u - magnitude : magnitude));
    } else {
      ASSERT_EQ(result, 0);
    }
  }
}

// --- the real converter ----------------------------------------------------------

TEST(TextToReal, FailurePositions) {
  struct Row {
    const char* text;
    int32_t position;
  };
  const Row rows[] = {
      {"", 1},       {" ", 2},    {".", 2},   {"-", 2},     {"+.", 3},   {"--1", 2},
      {"e5", 1},     {".e5", 2},  {"1e", 3},  {"1e+", 4},   {"1e+x", 4}, {"1e5x", 4},
      {"1.5xyz", 4}, {"1,5", 2},  {"1 2", 2}, {"1.2.3", 4}, {"Inf", 1},  {"NaN", 1},
      {"$1F", 1},    {"0x1F", 2}, {"1e-", 4}, {"1d5", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    RealConversion result = convert_real(ShortString(row.text));
    EXPECT_FALSE(result.overflow);
    EXPECT_EQ(result.position, row.position);
    EXPECT_EQ(bits80(result.value), bits80(0.0L));
  }
}

// Every exponent from 9863 up overflows, whatever the digits and signs;
// below it only a product m × q that leaves the range does.
TEST(TextToReal, OverflowAndUnderflow) {
  struct Row {
    const char* text;
    bool overflow;
  };
  const Row rows[] = {
      {"0e9863", true},
      {"-0e9863", true},
      {"0e-9863", true},
      {"1e-9863", true},
      {"1e2147483647", true},
      {"1e2147483648", true},
      {"1e99999999999999999999999999999", true},
      {"-.1e-99999999999999999999", true},
      {"1e9999x", true},  // the scaling comes before the check for trailing bytes
      {"2e4932", true},   // m × q leaves the range
      {"1e9862", true},
      {"0e9862", false},
      {"0e4933", false},  // 10^4933 is built only in two parts
      {"1e-4935", false},
      {"1e-9862", false},
      {"1e4932", false},
      {"1e4931", false},
      {"1e-4950", false},
      {"-1e-5000", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    RealConversion result = convert_real(ShortString(row.text));
    EXPECT_EQ(result.overflow, row.overflow);
    EXPECT_EQ(result.position, 0);
    EXPECT_FALSE(std::isnan(result.value));
    EXPECT_TRUE(std::isfinite(result.value));
  }
  // Underflow is silent: a denormal, or a zero that keeps its sign.
  EXPECT_EQ(std::fpclassify(convert_real(ShortString("1e-4950")).value), FP_SUBNORMAL);
  EXPECT_EQ(bits80(convert_real(ShortString("-1e-5000")).value), bits80(-0.0L));
  EXPECT_EQ(bits80(convert_real(ShortString("1e-9862")).value), bits80(0.0L));
  // 1e4932 fits the extended range but not a double.
  EXPECT_TRUE(std::isinf(static_cast<double>(convert_real(ShortString("1e4932")).value)));
}

TEST(TextToReal, OverflowRaises205) {
  int32_t position = 0;
  EXPECT_EXIT(TEXTTOREAL(ShortString("0e9863"), position), ::testing::ExitedWithCode(205), "");
  EXPECT_EXIT(TEXTTOREAL(ShortString("9e4932"), position), ::testing::ExitedWithCode(205), "");
  EXPECT_EQ(TEXTTOREAL(ShortString("1e4932"), position), convert_real(ShortString("1e4932")).value);
  EXPECT_EQ(position, 0);
}

// Rounded to 64 bits first, then to a double: not the nearest double.
TEST(TextToReal, StoredThroughTheExtendedValue) {
  RealConversion result = convert_real(ShortString("71.173441081"));
  ASSERT_EQ(result.position, 0);
  double stored = static_cast<double>(result.value);
  EXPECT_EQ(bits64(stored), bits64(71.173441080999993));
  EXPECT_NE(bits64(stored), bits64(71.173441081000007));
  EXPECT_EQ(bits64(std::nextafter(stored, 100.0)), bits64(71.173441081000007));
}

// Texts whose value is exactly representable convert exactly, whatever way
// they are written: integers below 2^64 (with an exponent that keeps them
// there) and dyadic fractions, whose decimal digits form an integer below 2^64.
TEST(TextToReal, ExactValuesConvertExactly) {
  std::mt19937_64 random(7103);
  uint64_t power5[28] = {1};
  uint64_t power10[20] = {1};
  for (int k = 1; k < 28; ++k) power5[k] = power5[k - 1] * 5;
  for (int k = 1; k < 20; ++k) power10[k] = power10[k - 1] * 10;

  auto sign_of = [&](bool negative) -> std::string {
    return negative ? "-" : (random() % 3 == 0 ? "+" : "");
  };
  auto check = [](const std::string& text, long double expected) {
    RealConversion result = convert_real(ShortString(text));
    ASSERT_EQ(result.position, 0) << text;
    ASSERT_FALSE(result.overflow) << text;
    ASSERT_EQ(bits80(result.value), bits80(expected)) << text;
  };

  for (int trial = 0; trial < 5000; ++trial) {
    bool negative = random() % 2;
    // digits × 10^s below 2^64.
    int s = static_cast<int>(random() % 20);
    uint64_t digits = (random() >> (random() % 64)) / power10[s];
    long double whole = static_cast<long double>(digits * power10[s]);
    if (negative) whole = -whole;
    std::string zeros(random() % 4, '0');
    std::string sign = sign_of(negative);
    std::string text = std::to_string(digits);
    check(sign + zeros + std::to_string(digits * power10[s]), whole);
    check(sign + text + "e" + std::to_string(s), whole);
    check(sign + text + "E+" + zeros + std::to_string(s), whole);
    // Fraction zeros enter m too, so they must keep it below 2^64.
    if (s == 0 && digits <= UINT64_MAX / 1000) check(sign + text + "." + zeros, whole);

    // k / 2^j written with j fraction digits: k · 5^j below 2^64.
    int j = 1 + static_cast<int>(random() % 27);
    uint64_t k = (random() >> (random() % 64)) % (UINT64_MAX / power5[j]);
    long double fraction = std::ldexp(static_cast<long double>(k), -j);
    if (negative) fraction = -fraction;
    std::string scaled = std::to_string(k * power5[j]);
    std::string padded = std::string(scaled.size() <= static_cast<size_t>(j)
                                         ? static_cast<size_t>(j) + 1 - scaled.size()
                                         : 0,
                                     '0') +
                         scaled;
    std::string point =
        padded.substr(0, padded.size() - j) + "." + padded.substr(padded.size() - j);
    check(sign + point, fraction);
    check(sign + scaled + "e-" + std::to_string(j), fraction);
    if (point[0] == '0' && random() % 2) check(sign + point.substr(1), fraction);
  }
}

}  // namespace
}  // namespace console
