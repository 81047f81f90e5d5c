// The table command in this process: its rows against the interactive
// program's table, its digits, its argument checks and messages, its
// progress line.
#include <gtest/gtest.h>
#include <sched.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "console/number_reading.h"
#include "table/progress.h"
#include "table/row_text.h"
#include "table/table_command.h"
#include "table_run.h"
#include "tabulation/row.h"

namespace {

using table_test::program_table;
using table_test::records;
using table_test::run_command;
using table_test::trimmed;
using table_test::utf8_from_cp866;

const char* const kHeader = "i,x,y,intervals,status";

struct Table {
  const char* name;
  std::vector<std::string> values;  // Xn Xk N a Eps
  int16_t rows;
  int code;  // the program's, and the command's
  int discontinuities;
};

// Tables whose rows the program shows: plain ones, discontinuities (zero
// denominators at nodes: a = −1 meets z = x, a = 1 meets z = −x), rows that
// run to the ceiling, the overflow of e^x in the middle, a single row.
const Table kTables[] = {
    {"ElevenPointsFromZeroToOne", {"0", "1", "11", "1", "0.001"}, 11, 0, 0},
    {"MinusOneMeetsTheNodes", {"-1", "5", "25", "-1", "1e-6"}, 25, 0, 16},
    {"ZerosAtMinusFiveFourThree", {"-7", "3", "41", "1", "1e-6"}, 41, 0, 16},
    {"EveryRowToTheCeiling", {"-2", "2", "20", "-0.75", "-1"}, 20, 0, 0},
    {"OverflowInTheSecondRow", {"709", "711", "3", "0", "1"}, 3, 205, 0},
    {"OverflowAfterSomeRows", {"700", "712", "30", "0.5", "1e-9"}, 30, 205, 0},
    {"OneRow", {"3", "3", "1", "0", "1"}, 1, 0, 0},
    {"SameAbscissaTwice", {"-2.5", "-2.5", "2", "1e-3", "0.5"}, 2, 0, 0},
};

class ScreenDigits : public ::testing::TestWithParam<Table> {};

TEST_P(ScreenDigits, EqualTheProgramsTable) {
  const Table& t = GetParam();
  std::vector<std::string> lines = t.values;
  lines.push_back("");  // the final Enter
  const table_test::ProgramTable shown = program_table(lines, t.rows);
  ASSERT_EQ(shown.code, t.code);

  const table_test::Run run = run_command(t.values);
  ASSERT_EQ(run.code, t.code) << run.err;
  const auto rows = records(run.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), kHeader);

  // The program's rows that got their value; a row cut short by the
  // overflow shows its head alone.
  size_t complete = 0;
  int discontinuities = 0;
  for (int16_t r = 0; r < t.rows; ++r) {
    const std::string& row = shown.rows[static_cast<size_t>(7 + r)];
    const size_t dash = row.find(" - ", 7);
    if (dash == std::string::npos) break;
    ++complete;
    ASSERT_LT(complete, rows.size()) << row;
    const std::vector<std::string>& record = rows[complete];
    ASSERT_EQ(record.size(), 5u);
    EXPECT_EQ(record[0], trimmed(row.substr(0, 5)));
    EXPECT_EQ(record[1], trimmed(row.substr(7, dash - 7)));
    const std::string value = row.substr(dash + 3);
    if (utf8_from_cp866(value) == "Точка разрыва") {
      EXPECT_EQ(record[2], "") << row;
      EXPECT_EQ(record[4], "discontinuity") << row;
      ++discontinuities;
    } else {
      EXPECT_EQ(record[2], trimmed(value));
      EXPECT_EQ(record[4], "");
    }
    const int intervals = std::stoi(record[3]);
    EXPECT_TRUE(intervals >= 1 && intervals <= 499) << record[3];
  }
  EXPECT_EQ(rows.size(), complete + 1);
  EXPECT_EQ(discontinuities, t.discontinuities);
  if (t.code == 0) {
    EXPECT_EQ(complete, static_cast<size_t>(t.rows));
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find("Runtime error 205: row " + std::to_string(complete + 1)),
              std::string::npos)
        << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ScreenDigits, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

// A discontinuity's row: no y, and the partition whose integral met the zero
// denominator (1 when the very first one did).
TEST(TableCommand, DiscontinuityRowsAndTheirCounts) {
  const auto rows = records(run_command({"1", "5", "9", "-1", "1e-6"}).out);
  ASSERT_EQ(rows.size(), 10u);
  // With a = −1 the denominator x − z vanishes where a node meets x: x = 3 is
  // the middle node of two intervals, x = 1.5 a node of eight, x = 5 the
  // upper limit, met by the first integral.
  EXPECT_EQ(rows[2], (std::vector<std::string>{"2", "1.50000000000000E+000", "", "8",
                                               "discontinuity"}));
  EXPECT_EQ(rows[5], (std::vector<std::string>{"5", "3.00000000000000E+000", "", "2",
                                               "discontinuity"}));
  EXPECT_EQ(rows[9], (std::vector<std::string>{"9", "5.00000000000000E+000", "", "1",
                                               "discontinuity"}));
  EXPECT_EQ(rows[1][4], "");  // ln 1 = 0 over the zero at z = 1: a value all the same
  EXPECT_EQ(rows[1][3], "499");
}

double bits_read(const std::string& text) {
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
  return value;
}

double typed_real(const std::string& text) {
  return static_cast<double>(console::convert_real(console::ShortString(text)).value);
}

TEST(TableCommand, ExactDigitsReadBackToTheSameBits) {
  // Abscissas that accumulate rounding (0.1 steps), a negative zero, a typed
  // value stored as the neighbour of the nearest double, discontinuities.
  const std::vector<std::vector<std::string>> tables = {
      {"0", "1", "11", "1", "1e-9"},
      {"-0", "0.3", "4", "0.1", "1e-3"},
      {"-3", "3", "13", "-1", "0"},
      {"71.173441081", "72", "3", "2", "1e-12"},
  };
  for (const auto& values : tables) {
    std::vector<std::string> arguments = values;
    arguments.insert(arguments.end(), {"--digits", "exact", "--tsv"});
    const table_test::Run run = run_command(arguments);
    ASSERT_EQ(run.code, 0) << run.err;
    const auto rows = records(run.out, '\t');
    EXPECT_EQ(rows[0], (std::vector<std::string>{"i", "x", "y", "intervals", "status"}));

    // The rows as the driver forms them, from the values as it reads them.
    const double xn = typed_real(values[0]), xk = typed_real(values[1]);
    const int n = std::stoi(values[2]);
    const double dx = static_cast<double>((static_cast<long double>(xk) - xn) / (n - 1));
    const double eps = typed_real(values[4]);
    tabulation::A = typed_real(values[3]);
    ASSERT_EQ(rows.size(), static_cast<size_t>(n + 1));
    double x = xn;
    for (int i = 1; i <= n; ++i) {
      const std::vector<std::string>& row = rows[static_cast<size_t>(i)];
      const tabulation::RowValue value = tabulation::compute_row(x, eps);
      EXPECT_EQ(std::bit_cast<uint64_t>(bits_read(row[1])), std::bit_cast<uint64_t>(x)) << row[1];
      if (value.ERR == 0) {
        EXPECT_EQ(std::bit_cast<uint64_t>(bits_read(row[2])), std::bit_cast<uint64_t>(value.value))
            << row[2];
        EXPECT_EQ(row[3], std::to_string(value.N));
      } else {
        EXPECT_EQ(row[2], "");
      }
      x = static_cast<double>(static_cast<long double>(x) + dx);
    }
    tabulation::A = 0;
  }
  EXPECT_EQ(records(run_command({"-0", "0", "1", "1", "1", "--digits=exact"}).out)[1][1], "-0");
}

}  // namespace
