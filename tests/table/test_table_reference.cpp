// The table command held against the exact integral: the reference's
// columns beside the same rows, and the listing of one row's sums.
#include <gtest/gtest.h>
#include <sched.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "exact/exact_integral.h"
#include "support/cpu_sets.h"
#include "table/arguments/command_line.h"
#include "table/text/row_text.h"
#include "table_run.h"
#include "tabulation/integrand.h"
#include "tabulation/row.h"

namespace {

using table_test::records;
using table_test::run_command;

double number(const std::string& text) {
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(result.ptr, text.data() + text.size()) << '"' << text << '"';
  return value;
}

std::string exact(double value) { return table::exact_digits(value); }

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Tables with a value at z = 1 (where a·z + x vanishes with ln z),
// discontinuities, the pole at 5, poles inside with values, plain rows, and
// the overflow in the middle of a table.
const std::vector<std::vector<std::string>> kTables = {
    {"-1", "5", "13", "-1", "1e-6"},
    {"1.1", "4.9", "20", "-1", "1e-2"},
    {"0", "1", "11", "1", "0.001"},
    {"700", "712", "30", "0.5", "1e-9"},
};

// The reference changes nothing before its columns but a pole's status, in
// either digits, and the run ends as it did.
TEST(TableReference, AddsItsColumnsToTheSameRows) {
  for (const auto& values : kTables) {
    for (const char* digits : {"screen", "exact"}) {
      const table_test::Run plain = run_command(with(values, {"--digits", digits}));
      const table_test::Run referenced =
          run_command(with(values, {"--digits", digits, "--reference"}));
      EXPECT_EQ(referenced.code, plain.code) << values[0];
      EXPECT_EQ(referenced.err, plain.err) << values[0];
      const auto rows = records(plain.out), more = records(referenced.out);
      ASSERT_EQ(more.size(), rows.size()) << values[0];
      EXPECT_EQ(more[0], (std::vector<std::string>{"i", "x", "y", "intervals", "status", "S",
                                                   "S_exact", "S_error", "y_exact"}));
      for (size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(more[r].size(), 9u);
        for (size_t c = 0; c < 4; ++c) EXPECT_EQ(more[r][c], rows[r][c]);
        EXPECT_EQ(more[r][4] == "pole" ? "" : more[r][4], rows[r][4]);
      }
    }
  }
}

// A pole row is shaded where S_exact is its principal value, a pole inside
// (1, 5); a pole at 5 or everywhere has no value at all, and its row is the
// discontinuity it is, in both plots.
TEST(TableReference, PlotsShadeThePrincipalValuesAlone) {
  struct Case {
    std::vector<std::string> values;
    const char* pole;
    bool shaded;
  };
  const Case cases[] = {
      {{"-3", "-3", "1", "1", "1e-6"}, "inside", true},
      {{"-5", "-5", "1", "1", "1e-6"}, "at 5", false},
      {{"0", "0", "1", "0", "1e-6"}, "everywhere", false},
      {{"-1", "-1", "1", "1", "1e-6"}, "at 1, where it is none", false},
      {{"-7", "3", "41", "1", "1e-6"}, "inside, in a table with one at 5", true},
  };
  for (const Case& c : cases) {
    for (const char* plot : {"--plot", "--plot-error"}) {
      const table_test::Run run = run_command(with(c.values, {"--reference", plot, "-"}));
      ASSERT_EQ(run.code, 0) << c.pole << " " << plot << ": " << run.err;
      EXPECT_EQ(run.out.find("<g fill=\"#ee9990\"") != std::string::npos, c.shaded)
          << c.pole << " " << plot;
      EXPECT_EQ(run.out.find("a pole in [1, 5]") != std::string::npos, c.shaded)
          << c.pole << " " << plot;
    }
  }
  // Where both kinds meet, the band begins right of the row at 5 (x = −5,
  // the first discontinuity's dashed line), halfway to the next row.
  const std::string svg =
      run_command({"-7", "3", "41", "1", "1e-6", "--reference", "--plot", "-"}).out;
  const auto after = [&](const std::string& from, const std::string& what) {
    const size_t at = svg.find(what, svg.find(from));
    return at == std::string::npos ? -1.0 : std::stod(svg.substr(at + what.size()));
  };
  const double band = after("<g fill=\"#ee9990\"", "<rect x=\"");
  const double dashed = after("stroke-dasharray=\"4 3\"", "<line x1=\"");
  EXPECT_GT(band, dashed + 1) << svg;
}

// S is the row's own trapezoid value, S_exact the exact integral at the
// row's x, S_error their difference; each is empty where it has no value.
TEST(TableReference, ColumnsAreTheRowsSumAndTheExactIntegral) {
  int poles = 0, discontinuities = 0, exact_for_discontinuities = 0;
  for (const auto& values : kTables) {
    const table_test::Run run = run_command(with(values, {"--digits", "exact", "--reference"}));
    const auto rows = records(run.out);
    tabulation::A = number(values[3]);
    const double eps = number(values[4]);
    for (size_t r = 1; r < rows.size(); ++r) {
      const std::vector<std::string>& row = rows[r];
      const double x = number(row[1]);
      const tabulation::RowValue value = tabulation::compute_row(x, eps);
      exact::ExactIntegral e(x, tabulation::A);
      const std::optional<double> S = e.S(), y = e.y();
      EXPECT_EQ(row[5], value.ERR == 0 ? exact(value.S) : "") << row[1];
      EXPECT_EQ(row[6], S ? exact(*S) : "") << row[1];
      EXPECT_EQ(row[7], value.ERR == 0 && S ? exact(*e.error_of(value.S)) : "") << row[1];
      EXPECT_EQ(row[8], y ? exact(*y) : "") << row[1];
      const bool pole = e.pole() != exact::Pole::kNone;
      EXPECT_EQ(row[4], value.ERR != 0 ? "discontinuity" : pole ? "pole" : "") << row[1];
      poles += row[4] == "pole";
      discontinuities += value.ERR != 0;
      exact_for_discontinuities += value.ERR != 0 && S.has_value();
    }
  }
  tabulation::A = 0;
  EXPECT_GT(poles, 5);
  EXPECT_GT(discontinuities, 5);
  EXPECT_GT(exact_for_discontinuities, 5);  // the principal value, where the table has none

  // With a = −1: at x = 1 the denominator vanishes at z = 1 with ln z, no
  // pole, an ordinary integral (−Li₂(−4)); at x = 3 a pole inside, the row a
  // discontinuity; at x = 5 the pole at the upper limit, no value at all.
  const auto rows = records(run_command({"1", "5", "3", "-1", "1e-6", "--reference"}).out);
  EXPECT_EQ(rows[1][4], "");
  EXPECT_EQ(rows[1][6], "-2.36993979699837E+000");
  EXPECT_EQ(rows[2][4], "discontinuity");
  EXPECT_EQ(rows[2][5], "");
  EXPECT_EQ(rows[2][6], "-1.41302626989663E+000");
  EXPECT_EQ(rows[3], (std::vector<std::string>{"3", "5.00000000000000E+000", "", "1",
                                               "discontinuity", "", "", "", ""}));
}

// The exact columns are the doubles nearest the truth: with --digits exact
// their digits read back to them; with --digits screen they are the
// program's own digits of the same doubles, as x and y are, which need not
// be the correctly rounded ones (0.09999999999999987 shows as 1.0E-001).
TEST(TableReference, ScreenDigitsAreTheProgramsOwnOfTheSameDoubles) {
  struct Case {
    std::vector<std::string> values;
    std::string y_exact_on_screen;
  };
  const Case cases[] = {
      {{"0", "0", "1", "-0.9000000000000001", "1e-6"}, "1.00000000000000E-001"},
      {{"0.5", "0.5", "1", "1", "1e-7"}, ""},
      {{"-3.8578132429672696", "-3.8578132429672696", "1", "1", "1e-9"}, ""},
      {{"2.1", "2.1", "1", "-1", "1e-2"}, ""},
  };
  for (const Case& c : cases) {
    const auto screen = records(run_command(with(c.values, {"--reference"})).out).at(1);
    const auto shortest =
        records(run_command(with(c.values, {"--reference", "--digits", "exact"})).out).at(1);
    for (size_t column = 5; column < 9; ++column) {
      if (shortest[column].empty()) continue;
      const double value = number(shortest[column]);
      EXPECT_EQ(exact(value), shortest[column]) << c.values[0] << " " << column;
      EXPECT_EQ(screen[column], table::screen_digits(value)) << c.values[0] << " " << column;
    }
    if (!c.y_exact_on_screen.empty()) {
      EXPECT_EQ(screen[8], c.y_exact_on_screen);
    }
  }
  // Correctly rounded to 15 digits that double is 9.99999999999999E-002.
  char rounded[32];
  std::snprintf(rounded, sizeof rounded, "%.14E", 0.09999999999999987);
  EXPECT_STREQ(rounded, "9.99999999999999E-02");
}

// Rows computed on the workers carry the same S as rows computed in place.
TEST(TableReference, SameOnOneCpuAndOnAll) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU: no workers to compare";
  const cpu_set_t one = first_cpu_of(all);
  const std::vector<std::string> arguments = {"-6", "3",           "301",      "0.75",
                                              "-1", "--reference", "--digits", "exact"};
  const table_test::Run threaded = run_command(arguments);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const table_test::Run single = run_command(arguments);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(threaded.code, 0);
  EXPECT_EQ(threaded.out, single.out);
}

struct Listing {
  int code = -1;
  std::string err;
  std::vector<std::vector<std::string>> lines;  // without the header
};

Listing convergence(const std::vector<std::string>& values) {
  const table_test::Run run =
      run_command(with({"--convergence"}, with(values, {"--digits", "exact"})));
  Listing listing{run.code, run.err, records(run.out)};
  EXPECT_EQ(listing.lines.at(0), (std::vector<std::string>{"N", "S", "difference", "S_error"}));
  listing.lines.erase(listing.lines.begin());
  return listing;
}

// The row's S and count, from a table of that one row.
std::vector<std::string> row_of(const std::vector<std::string>& values) {
  return records(run_command({values[0], values[0], "1", values[1], values[2], "--reference",
                              "--digits", "exact"})
                     .out)
      .at(1);
}

// A smooth row's listing: the sums up to the row's count, the last one the
// row's S, each difference the step from the sum before, the stop where the
// rule stops; and the error falls as the trapezoid rule's does. N²·S_error
// tends to (4²/12)·(f'(5) − f'(1)), and the rest, times N² again, settles to
// the next term of the error's expansion: an S_exact off by d throws that off
// by d·N⁴, some 5e-3 of it at N = 264 for d = 1e-12.
TEST(Convergence, ASmoothRowsSumsAndTheirError) {
  const Listing listing = convergence({"0.5", "1", "1e-7"});
  EXPECT_EQ(listing.code, 0);
  EXPECT_EQ(listing.err, "");
  const std::vector<std::string> row = row_of({"0.5", "1", "1e-7"});
  ASSERT_EQ(listing.lines.size(), static_cast<size_t>(std::stoi(row[3])));
  EXPECT_EQ(listing.lines.size(), 264u);
  EXPECT_EQ(listing.lines.back()[1], row[5]);

  auto f1 = [](double z) { return ((z + 0.5) / z - std::log(z)) / ((z + 0.5) * (z + 0.5)); };
  const double leading = 16.0 / 12 * (f1(5) - f1(1));
  const double last = static_cast<double>(listing.lines.size());
  const double error_last = number(listing.lines.back()[3]);
  const double next_term = (error_last * last * last - leading) * last * last;
  exact::ExactIntegral integral(0.5, 1);
  EXPECT_EQ(row[6], exact(*integral.S()));
  double previous = 0;
  for (const std::vector<std::string>& line : listing.lines) {
    const int n = std::stoi(line[0]);
    ASSERT_EQ(static_cast<size_t>(n), &line - &listing.lines[0] + 1);
    const double sum = number(line[1]), error = number(line[3]);
    EXPECT_EQ(line[3], exact(*integral.error_of(sum)));
    if (n == 1) {
      EXPECT_EQ(line[2], "");
    } else {
      const double difference = number(line[2]);
      EXPECT_EQ(difference, static_cast<double>(static_cast<long double>(sum) - previous));
      EXPECT_EQ(std::fabs(difference) <= 1e-7, n == static_cast<int>(last)) << n;
    }
    previous = sum;
    const double scaled = error * n * n;
    if (n >= 40) {
      EXPECT_NEAR(scaled / leading, 1, 1.2e-3) << n;
    }
    if (n >= 100) {
      EXPECT_NEAR((scaled - leading) * n * n / next_term, 1, 2e-3) << n;
    }
  }
}

// The ceiling: with Eps < 0 no two sums are close enough, and the listing
// runs to 499, the row's count and S.
TEST(Convergence, StopsAtTheCeiling) {
  const Listing listing = convergence({"-2", "-0.75", "-1"});
  ASSERT_EQ(listing.lines.size(), 499u);
  const std::vector<std::string> row = row_of({"-2", "-0.75", "-1"});
  EXPECT_EQ(row[3], "499");
  EXPECT_EQ(listing.lines.back()[1], row[5]);
}

// Where the sums reach the ceiling still further apart than Eps, a note says
// the rule never stopped; where the 499th is the first within Eps, or the
// rule stops before, or a sum meets a zero denominator, none does. The exit
// code stays 0.
TEST(Convergence, TheCeilingIsToldWhereTheRuleNeverStopped) {
  const std::string note =
      "the sums stop at the ceiling of 499 intervals, the last difference still above Eps";
  // The last difference of a row that reaches the ceiling: as Eps, the rule
  // stops at the 499th sum (two sums this close differ by an exact double).
  std::string last = convergence({"0.1", "1", "1e-9"}).lines.back()[2];
  if (last[0] == '-') last.erase(0, 1);
  struct Case {
    std::vector<std::string> values;
    size_t sums;
    bool told;
  };
  const Case cases[] = {
      {{"0.1", "1", "1e-9"}, 499, true},
      {{"-2", "-0.75", "-1"}, 499, true},  // Eps < 0: no two sums are close enough
      {{"0.1", "1", last}, 499, false},
      {{"0.5", "1", "1e-7"}, 264, false},
      {{"3", "-1", "1e-6"}, 2, false},  // a discontinuity
  };
  for (const Case& c : cases) {
    const Listing listing = convergence(c.values);
    EXPECT_EQ(listing.code, 0) << c.values[2];
    EXPECT_EQ(listing.lines.size(), c.sums) << c.values[2];
    EXPECT_EQ(listing.err.find(note) != std::string::npos, c.told) << c.values[2] << listing.err;
  }
  EXPECT_EQ(convergence({"0.1", "1", "1e-9"}).err,
            "integral_method_pryamoug-table: x = 1.00000000000000E-001: " + note + "\n");
}

// A discontinuity: the sums before the one that meets the zero denominator,
// that one empty, and a note; a pole inside with a value, a note; an
// overflow, the run-time error after the sums before it.
TEST(Convergence, DiscontinuitiesPolesAndOverflows) {
  const Listing middle = convergence({"3", "-1", "1e-6"});
  EXPECT_EQ(middle.code, 0);
  ASSERT_EQ(middle.lines.size(), 2u);
  EXPECT_EQ(middle.lines[1], (std::vector<std::string>{"2", "", "", ""}));
  EXPECT_EQ(middle.err,
            "integral_method_pryamoug-table: x = 3.00000000000000E+000: the sum with 2 intervals "
            "meets a zero denominator at a node; the row is a discontinuity\n"
            "integral_method_pryamoug-table: x = 3.00000000000000E+000: a*z + x vanishes inside "
            "[1, 5]; S_error is measured against the principal value\n");
  const Listing upper = convergence({"5", "-1", "1e-6"});
  EXPECT_EQ(upper.lines, (std::vector<std::vector<std::string>>{{"1", "", "", ""}}));

  const Listing pole = convergence({"2.1", "-1", "1e-2"});
  EXPECT_EQ(pole.code, 0);
  EXPECT_EQ(pole.lines.back()[1], row_of({"2.1", "-1", "1e-2"})[5]);
  EXPECT_NE(pole.err.find("S_error is measured against the principal value"), std::string::npos)
      << pole.err;

  const Listing overflow = convergence({"1e-310", "0", "1e-3"});
  EXPECT_EQ(overflow.code, 205);
  EXPECT_TRUE(overflow.lines.empty());
  EXPECT_EQ(overflow.err,
            "integral_method_pryamoug-table: Runtime error 205: the sum with 1 interval "
            "(x = 9.99999999999997E-311) left the range of a double\n");
}

TEST(Convergence, ScreenDigitsAndTabs) {
  const table_test::Run run = run_command({"--convergence", "0.5", "1", "1e-3", "--tsv"});
  EXPECT_EQ(run.code, 0);
  const auto lines = records(run.out, '\t');
  ASSERT_EQ(lines.size(), 14u);
  // 13 intervals, and S off by 5.3e-3 (from the true integral: the sum less mpmath's
  // closed form at 80 digits is −0.005339084987951368): five
  // times Eps.
  EXPECT_EQ(lines[13],
            (std::vector<std::string>{"13", "1.09239295712583E+000", "9.16428149446702E-004",
                                      "-5.33908498795137E-003"}));
  EXPECT_EQ(lines[1][2], "");
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  int code;
  std::string message;  // the line on standard error after the command's name
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

const ArgumentCase kArgumentCases[] = {
    {"ConvergenceXNoNumber",
     {"--convergence", "abc", "1", "1e-3"},
     106,
     "Runtime error 106: X \"abc\" is not a number"},
    {"ConvergenceEpsNoNumber",
     {"--convergence", "1", "1", "1e-3 4"},
     106,
     "Runtime error 106: Eps \"1e-3 4\" is not a number"},
    {"ConvergenceABeyondADouble",
     {"--convergence", "1", "-1e999", "1"},
     205,
     "Runtime error 205: a \"-1e999\" is beyond the range of a double"},
    {"ConvergenceTwoValues",
     {"--convergence", "1", "2"},
     2,
     "three values are needed with --convergence: X a Eps"},
    {"ConvergenceFourValues", {"1", "2", "3", "4", "--convergence"}, 2, "too many values: \"4\""},
    {"ConvergenceWithAPlot",
     {"--convergence", "1", "2", "3", "--plot", "p.svg"},
     2,
     "--convergence draws no plot"},
    {"PlotErrorWithoutReference",
     {"0", "1", "2", "3", "4", "--plot-error", "e.svg"},
     2,
     "--plot-error needs --reference"},
    {"PlotErrorWithoutFile",
     {"0", "1", "2", "3", "4", "--reference", "--plot-error"},
     2,
     "--plot-error needs a file"},
    {"BothPlotsInOneFile",
     {"0", "1", "2", "3", "4", "--reference", "--plot=p.svg", "--plot-error=p.svg"},
     2,
     "--plot and --plot-error name the same file: \"p.svg\""},
};

class ReferenceArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ReferenceArguments, EndWithTheirCodeAndMessage) {
  const ArgumentCase& c = GetParam();
  const table_test::Run run = run_command(c.arguments);
  EXPECT_EQ(run.code, c.code);
  EXPECT_EQ(run.out, "");
  std::string expected = "integral_method_pryamoug-table: " + c.message + "\n";
  if (c.code == 2) expected += table::kUsage;
  EXPECT_EQ(run.err, expected);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ReferenceArguments, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
