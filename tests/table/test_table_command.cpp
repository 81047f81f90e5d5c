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
#include "support/cpu_sets.h"
#include "table/streams/progress.h"
#include "table/table_command.h"
#include "table/text/row_text.h"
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
    // Both rows are discontinuities (at the node 3 and at the upper limit),
    // and the step after the last row leaves the double range.
    {"OverflowOfTheLastStep", {"8.4e307", "1.4e308", "2", "-2.8e307", "1"}, 2, 205, 2},
    {"OneRow", {"3", "3", "1", "0", "1"}, 1, 0, 0},
    {"SameAbscissaTwice", {"-2.5", "-2.5", "2", "1e-3", "0.5"}, 2, 0, 0},
};

// A failing case names its table and values, not its bytes.
void PrintTo(const Table& t, std::ostream* out) {
  *out << t.name << ":";
  for (const std::string& value : t.values) *out << " " << value;
}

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
  } else if (complete < static_cast<size_t>(t.rows)) {
    EXPECT_NE(run.err.find("Runtime error 205: row " + std::to_string(complete + 1)),
              std::string::npos)
        << run.err;
  } else {
    EXPECT_NE(run.err.find("Runtime error 205: the step from row " + std::to_string(complete)),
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
  EXPECT_EQ(rows[2],
            (std::vector<std::string>{"2", "1.50000000000000E+000", "", "8", "discontinuity"}));
  EXPECT_EQ(rows[5],
            (std::vector<std::string>{"5", "3.00000000000000E+000", "", "2", "discontinuity"}));
  EXPECT_EQ(rows[9],
            (std::vector<std::string>{"9", "5.00000000000000E+000", "", "1", "discontinuity"}));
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

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  int code;
  std::string message;  // the line on standard error after the command's name
};

const std::string kUsageLine =
    "usage: integral_method_pryamoug-table Xn Xk N a Eps [--tsv] [--digits screen|exact]"
    " [--plot FILE.svg [--log-y]] [--reference [--plot-error FILE.svg]]\n"
    "       integral_method_pryamoug-table --convergence X a Eps [--tsv]"
    " [--digits screen|exact]\n";

// Checked in the dialogue's order: a reversed interval is found before a bad
// count, a bad count before a bad a.
const ArgumentCase kArgumentCases[] = {
    {"NoValues", {}, 2, "five values are needed: Xn Xk N a Eps"},
    {"FourValues", {"0", "1", "2", "3"}, 2, "five values are needed: Xn Xk N a Eps"},
    {"SixValues", {"0", "1", "2", "3", "4", "5"}, 2, "too many values: \"5\""},
    {"UnknownOption", {"0", "1", "2", "3", "4", "--csv2"}, 2, "unknown option: \"--csv2\""},
    {"DigitsOfNoKind",
     {"0", "1", "2", "3", "4", "--digits", "more"},
     2,
     "--digits takes screen or exact: \"more\""},
    {"DigitsWithoutKind", {"0", "1", "2", "3", "4", "--digits"}, 2, "--digits needs a value"},
    {"PlotWithoutFile", {"0", "1", "2", "3", "4", "--plot"}, 2, "--plot needs a file"},
    {"LogWithoutPlot", {"0", "1", "2", "3", "4", "--log-y"}, 2, "--log-y needs --plot"},
    {"XnNoNumber",
     {"abc", "1", "2", "3", "4"},
     106,
     "Runtime error 106: Xn \"abc\" is not a number"},
    {"XkWithAComma",
     {"0", "1,5", "2", "3", "4"},
     106,
     "Runtime error 106: Xk \"1,5\" is not a number"},
    {"RealWithABasePrefix",
     {"$1F", "1", "2", "3", "4"},
     106,
     "Runtime error 106: Xn \"$1F\" is not a number"},
    {"CountWithAFraction",
     {"0", "1", "1.5", "3", "4"},
     106,
     "Runtime error 106: N \"1.5\" is not a number"},
    {"CountBeyond32Bits",
     {"0", "1", "2147483648", "3", "4"},
     106,
     "Runtime error 106: N \"2147483648\" is not a number"},
    {"EmptyA", {"0", "1", "2", "", "4"}, 106, "Runtime error 106: a \"\" is not a number"},
    {"TwoNumbersInEps",
     {"0", "1", "2", "3", "4 5"},
     106,
     "Runtime error 106: Eps \"4 5\" is not a number"},
    {"EpsInfinity",
     {"0", "1", "2", "3", "Inf"},
     106,
     "Runtime error 106: Eps \"Inf\" is not a number"},
    {"LongerThanANumberText",
     {"0", "1", "2", std::string(300, '1'), "4"},
     106,
     "Runtime error 106: a \"" + std::string(300, '1') + "\" is not a number"},
    {"CountOutOfRange",
     {"0", "1", "40000", "3", "4"},
     201,
     "Runtime error 201: N \"40000\" lies outside -32768 .. 32767"},
    {"MostNegativeCount",
     {"0", "1", "-2147483648", "3", "4"},
     201,
     "Runtime error 201: N \"-2147483648\" lies outside -32768 .. 32767"},
    {"XkBeyondADouble",
     {"0", "1e400", "2", "3", "4"},
     205,
     "Runtime error 205: Xk \"1e400\" is beyond the range of a double"},
    {"ScaleBeyondTheExtendedRange",
     {"0", "1", "2", "0e9863", "4"},
     205,
     "Runtime error 205: a \"0e9863\" is beyond the range of a double"},
    {"StepBeyondADouble",
     {"-1.7e308", "1.7e308", "2", "1", "1"},
     205,
     "Runtime error 205: the step (Xk - Xn) / (N - 1) is beyond the range of a double"},
    {"ReversedInterval",
     {"2", "1", "abc", "3", "4"},
     1,
     "Конечное значение Х не может быть меньше начального!"},
    {"CountZero", {"1", "1", "0", "abc", "4"}, 1, "Значение N должно быть больше нуля!"},
    {"CountNegativeInHex", {"1", "2", "-$10", "3", "4"}, 1, "Значение N должно быть больше нуля!"},
    {"ControlBytesShownHarmless",
     {"\x1b[2J\x9b", "1", "2", "3", "4"},
     106,
     "Runtime error 106: Xn \"\\x1B[2J\\x9B\" is not a number"},
    {"BytesThatFormNoCharacter",
     {"1", "\xff\xc3(", "2", "3", "4"},
     106,
     "Runtime error 106: Xk \"\\xFF\\xC3(\" is not a number"},
    {"Utf8PassesAsTyped",
     {"1", "два", "2", "3", "4"},
     106,
     "Runtime error 106: Xk \"два\" is not a number"},
};

void PrintTo(const ArgumentCase& c, std::ostream* out) {
  *out << c.name << ":";
  for (const std::string& argument : c.arguments) *out << " " << ::testing::PrintToString(argument);
}

class ArgumentErrors : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentErrors, EndWithTheirCodeAndMessage) {
  const ArgumentCase& c = GetParam();
  const table_test::Run run = run_command(c.arguments);
  EXPECT_EQ(run.code, c.code);
  EXPECT_EQ(run.out, "");  // no table, not even its header
  std::string expected = "integral_method_pryamoug-table: " + c.message + "\n";
  if (c.code == 2) expected += kUsageLine;
  EXPECT_EQ(run.err, expected);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentErrors, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The texts of the two values that make no table are the dialogue's own.
TEST(TableCommand, EarlyEndMessagesAreTheDialogues) {
  const table_test::ProgramTable reversed = program_table({"2", "1"}, 0);
  const table_test::ProgramTable not_positive = program_table({"1", "2", "0"}, 0);
  EXPECT_EQ(run_command({"2", "1", "3", "1", "1"}).err,
            "integral_method_pryamoug-table: " + utf8_from_cp866(reversed.rows[3]) + "\n");
  EXPECT_EQ(run_command({"1", "2", "0", "1", "1"}).err,
            "integral_method_pryamoug-table: " + utf8_from_cp866(not_positive.rows[4]) + "\n");
}

// The number syntax is the dialogue's: blanks around a number, a sign, base
// prefixes for the count, exponents, a point with no digits after it.
TEST(TableCommand, ValuesReadAsTheDialogueReadsThem) {
  const table_test::Run run = run_command({" \t-2e0 ", "+1.", "$B", ".5e1", "1E+3"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto rows = records(run.out);
  ASSERT_EQ(rows.size(), 12u);  // 11 rows: $B
  EXPECT_EQ(rows[1][1], "-2.00000000000000E+000");
  EXPECT_EQ(rows[11][1], "1.00000000000000E+000");
  EXPECT_EQ(rows[1][3], "2");  // Eps 1000 stops at the first comparison
  for (const char* count : {"x1F", "0x1F", "%11111", "&37", "0031"})
    EXPECT_EQ(records(run_command({"0", "1", count, "1", "1"}).out).size(), 32u) << count;
}

TEST(TableCommand, OptionsAnywhereAndHelp) {
  const table_test::Run tsv = run_command({"--tsv", "0", "1", "--digits=exact", "2", "1", "1"});
  EXPECT_EQ(tsv.code, 0);
  EXPECT_EQ(tsv.out.substr(0, tsv.out.find('\n')), "i\tx\ty\tintervals\tstatus");
  EXPECT_EQ(records(tsv.out, '\t')[2][1], "1");
  // After "--" a value may begin with dashes (and then is no number).
  EXPECT_EQ(run_command({"0", "1", "2", "1", "--", "--1"}).code, 106);
  // The version of the build, wherever --version stands; help comes first.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--version"}, {"0", "1", "--version", "--tsv"}, {"--version", "--bogus"}}) {
    const table_test::Run run = run_command(arguments);
    EXPECT_EQ(run.code, arguments.back() == "--bogus" ? 2 : 0) << arguments.back();
    if (run.code == 0) {
      EXPECT_EQ(run.out, "integral_method_pryamoug-table " IMP_PROJECT_VERSION "\n");
    }
  }
  EXPECT_EQ(run_command({"--version", "--help"}).out.rfind(kUsageLine, 0), 0u);
  for (const char* help : {"--help", "-h"}) {
    const table_test::Run run = run_command({"0", help});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out.rfind(kUsageLine, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("203 not enough memory"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// What the rows are is no matter of how many CPUs compute them.
TEST(TableCommand, SameOutputOnOneCpuAndOnAll) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU: no workers to compare";
  const cpu_set_t one = first_cpu_of(all);
  const std::vector<std::vector<std::string>> tables = {
      {"-7", "3", "401", "1", "1e-6"},
      {"700", "712", "300", "0.5", "1e-9", "--digits", "exact"},
      {"-2", "2", "97", "-0.75", "-1", "--tsv"},
  };
  for (const auto& arguments : tables) {
    const table_test::Run threaded = run_command(arguments);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const table_test::Run single = run_command(arguments);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(threaded.code, single.code) << arguments[0];
    EXPECT_EQ(threaded.out, single.out) << arguments[0];
    EXPECT_EQ(threaded.err, single.err) << arguments[0];
  }
}

TEST(Progress, QuietFirstThenOneLineRedrawnInPlace) {
  table::Progress progress(100, 1000, 80);
  EXPECT_EQ(progress.row_done(10, 1499), "");
  EXPECT_FALSE(progress.showing());
  EXPECT_EQ(progress.row_done(10, 1500), "\rrows 10 of 100, 20 rows/s, 0:05 left\x1b[K");
  EXPECT_TRUE(progress.showing());
  EXPECT_EQ(progress.row_done(11, 1599), "");  // not yet again
  EXPECT_EQ(progress.row_done(60, 1600), "\rrows 60 of 100, 100 rows/s, 0:00 left\x1b[K");
  EXPECT_EQ(progress.row_done(100, 2000), "");  // the last row: nothing left to tell
  EXPECT_EQ(progress.erase(), "\r\x1b[K");
  EXPECT_FALSE(progress.showing());
  EXPECT_EQ(progress.erase(), "");
}

TEST(Progress, TextAndWidth) {
  EXPECT_EQ(table::Progress::text(0, 32767, 700), "rows 0 of 32767");
  EXPECT_EQ(table::Progress::text(1, 32767, 1000), "rows 1 of 32767, 1.0 rows/s, 9:06:06 left");
  EXPECT_EQ(table::Progress::text(327, 32767, 1000), "rows 327 of 32767, 327 rows/s, 1:39 left");
  // A narrow terminal: the line stops one column short of the edge.
  table::Progress narrow(32767, 0, 12);
  EXPECT_EQ(narrow.row_done(5, 600), "\rrows 5 of 3\x1b[K");
  table::Progress unknown_width(32767, 0, 0);
  EXPECT_EQ(unknown_width.row_done(5, 600), "\rrows 5 of 32767, 8.3 rows/s, 1:05:31 left\x1b[K");
}

// The width is the terminal's at each redraw: a narrowed terminal gets a line
// that fits it, a width unknown for a moment keeps the last one.
TEST(Progress, FitsTheTerminalAsItIsAtEachRedraw) {
  table::Progress progress(32767, 0, 80);
  ASSERT_TRUE(progress.due(5, 600));
  EXPECT_EQ(progress.row_done(5, 600), "\rrows 5 of 32767, 8.3 rows/s, 1:05:31 left\x1b[K");
  EXPECT_FALSE(progress.due(6, 650));
  progress.resize(12);
  EXPECT_EQ(progress.row_done(6, 700), "\rrows 6 of 3\x1b[K");
  progress.resize(0);
  EXPECT_EQ(progress.row_done(7, 800), "\rrows 7 of 3\x1b[K");
  progress.resize(100);
  EXPECT_EQ(progress.row_done(8, 900), "\rrows 8 of 32767, 8.9 rows/s, 1:01:25 left\x1b[K");
}

int64_t fake_now = 0;
int64_t fake_clock() { return fake_now += 40; }  // each look at the clock: 40 ms later
int narrowed_columns() { return 12; }

// The line shows only on a terminal, and is gone when the table is done.
TEST(Progress, OnStandardErrorWhenItIsATerminal) {
  table::Environment terminal;
  terminal.standard_error_is_terminal = true;
  terminal.standard_error_columns = 80;
  terminal.clock_ms = fake_clock;
  const table_test::Run shown = run_command({"0", "1", "60", "1", "1e-6"}, terminal);
  EXPECT_EQ(shown.code, 0);
  EXPECT_EQ(shown.err.rfind("\rrows ", 0), 0u) << shown.err;
  EXPECT_NE(shown.err.find("of 60, "), std::string::npos);
  EXPECT_EQ(shown.err.substr(shown.err.size() - 4), "\r\x1b[K");
  EXPECT_EQ(shown.err.find('\n'), std::string::npos);
  EXPECT_EQ(records(shown.out).size(), 61u);

  // The overflow's message comes after the line is erased.
  const table_test::Run overflow = run_command({"600", "712", "60", "0.5", "1e-9"}, terminal);
  EXPECT_EQ(overflow.code, 205);
  const size_t message = overflow.err.find("integral_method_pryamoug-table: Runtime error 205");
  ASSERT_NE(message, std::string::npos) << overflow.err;
  EXPECT_EQ(overflow.err.substr(message - 4, 4), "\r\x1b[K");

  // The terminal narrowed after the start: every line drawn fits the new width.
  terminal.standard_error_columns_now = narrowed_columns;
  const table_test::Run narrowed = run_command({"0", "1", "60", "1", "1e-6"}, terminal);
  EXPECT_EQ(narrowed.code, 0);
  const std::vector<std::string> lines = table_test::split(narrowed.err, '\r');
  EXPECT_GT(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 11u + 3) << line;  // and ESC [ K

  table::Environment file;
  file.clock_ms = fake_clock;
  EXPECT_EQ(run_command({"0", "1", "60", "1", "1e-6"}, file).err, "");
}

}  // namespace
