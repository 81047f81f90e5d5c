// The whole program on the in-memory device: keys in, cells and the report out.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/code_page_866.h"
#include "console/line_input.h"
#include "console/real_format.h"
#include "console/runtime_error.h"
#include "console/screen.h"
#include "console/text_channel.h"
#include "device/device.h"
#include "run/run.h"
#include "support/cpu_sets.h"
#include "support/memory_device.h"
#include "tabulation/abscissas.h"
#include "tabulation/driver.h"
#include "tabulation/integrand.h"
#include "tabulation/refinement.h"
#include "tabulation/row.h"
#include "tabulation/rows_ahead.h"

namespace {

using device::MemoryDevice;

struct ProgramEnded {
  int32_t code;
};

// UTF-8 → code page 866, for the expected screen rows.
std::string cp866(std::string_view utf8) {
  std::string bytes;
  for (std::size_t at = 0; at < utf8.size();) {
    long code_point = base::utf8_decode(utf8.data(), utf8.size(), at);
    int byte = base::cp866_from_unicode(static_cast<char32_t>(code_point));
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

class Program : public ::testing::Test {
 protected:
  static constexpr int16_t kWidth = 80;
  static constexpr int16_t kHeight = 40;

  void SetUp() override {
    report_fd_ = memfd_create("report", 0);
    ASSERT_GE(report_fd_, 0);
    device_ = std::make_unique<MemoryDevice>(kWidth, kHeight + 2,
                                             device::CellRect{0, 0, kWidth - 1, kHeight - 1}, 0x07);
    device_->paint('#', 0x07);
  }

  void TearDown() override {
    run::reset();
    close(report_fd_);
  }

  // Each line is typed and ended with Enter.
  void type_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      device_->type_text(line);
      device_->enter();
    }
  }

  int32_t run() {
    try {
      run::start(tabulation::main_block,
                 {.device = device_.get(),
                  .output_handle = report_fd_,
                  .process_exit = [](int32_t code) { throw ProgramEnded{code}; }});
    } catch (const ProgramEnded& end) {
      return end.code;
    }
    return -1;
  }

  std::string report() const {
    std::string text;
    char buffer[4096];
    ssize_t got;
    lseek(report_fd_, 0, SEEK_SET);
    while ((got = read(report_fd_, buffer, sizeof buffer)) > 0) text.append(buffer, got);
    return text;
  }

  // Window row (from 0) without its trailing blanks.
  std::string row(int16_t r) const {
    std::string text = device_->window_row_text(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  std::vector<std::string> rows(int16_t count) const {
    std::vector<std::string> result;
    for (int16_t r = 0; r < count; ++r) result.push_back(row(r));
    return result;
  }

  std::unique_ptr<MemoryDevice> device_;
  int report_fd_ = -1;
};

// The text the table shows for a value.
std::string real_text(double value) {
  return std::string(console::STR_REAL(value, console::kNoWidth).view());
}

// A row as the program computes it, for the rows whose values the test does not fix.
std::string table_row(const char* number, double x, double a, double eps) {
  int16_t n = 0, err = 0;
  tabulation::A = a;
  tabulation::COUNT(x, eps, n, err);
  double s = err == 0 ? tabulation::INTEGRAL(x, n, err) : 0;
  std::string value = err == 0 ? real_text(tabulation::Y(x, s, a, err)) : cp866("Точка разрыва");
  tabulation::A = 0;
  return std::string(number) + ": " + real_text(x) + " - " + value;
}

TEST_F(Program, ElevenPointsFromZeroToOne) {
  std::vector<std::string> expected = {cp866("Введите следующие значения"),
                                       " Xn= 0",
                                       " Xk= 1",
                                       " N= 11",
                                       " a= 1",
                                       " Eps= 0.001",
                                       cp866("Вычисления методом прямоугольников")};
  double x = 0;
  for (int i = 1; i <= 11; ++i) {
    char number[8];
    snprintf(number, sizeof number, "%5d", i);
    expected.push_back(table_row(number, x, 1, 0.001));
    x = static_cast<double>(static_cast<long double>(x) + 0.1);
  }
  expected.push_back(cp866("Нажмите ENTER для заверешения работы программы"));
  expected.push_back("");

  type_lines({"0", "1", "11", "1", "0.001", ""});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(rows(20), expected);
  EXPECT_EQ(row(7), "    1:  0.00000000000000E+000 -  2.00000000000000E+000");  // 1 + a at x = 0
  EXPECT_EQ(row(8).substr(0, 32), "    2:  1.00000000000000E-001 - ");
  EXPECT_EQ(row(17).substr(0, 32), "   11:   1.0000000000000E+000 - ");  // ten sums of 0.1
  EXPECT_EQ(report(), "");
  EXPECT_EQ(device_->cursor().column, 0);
  EXPECT_EQ(device_->cursor().row, 20);
}

TEST_F(Program, DiscontinuityInTheMiddleRow) {
  // With a = 1 the denominator z − 5 vanishes at the upper limit for x = −5;
  // a huge Eps keeps the other rows at two intervals, whose nodes miss zeros.
  type_lines({"-6", "-4", "3", "1", "1e300", ""});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(row(7), table_row("    1", -6, 1, 1e300));
  EXPECT_EQ(row(8), "    2: -5.00000000000000E+000 - " + cp866("Точка разрыва"));
  EXPECT_EQ(row(9), table_row("    3", -4, 1, 1e300));
  EXPECT_EQ(row(9).find(cp866("Точка")), std::string::npos);
}

TEST_F(Program, EarlyEnds) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> screen;
  };
  const Case cases[] = {
      {{"2", "1"},
       {cp866("Введите следующие значения"), " Xn= 2", " Xk= 1",
        cp866("Конечное значение Х не может быть меньше начального!"), ""}},
      {{"1", "1", "0"},
       {cp866("Введите следующие значения"), " Xn= 1", " Xk= 1", " N= 0",
        cp866("Значение N должно быть больше нуля!"), ""}},
      {{"1", "2", "-32768"},
       {cp866("Введите следующие значения"), " Xn= 1", " Xk= 2", " N= -32768",
        cp866("Значение N должно быть больше нуля!"), ""}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    type_lines(c.lines);
    device_->type_text("more keys that nobody reads\r");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(rows(static_cast<int16_t>(c.screen.size())), c.screen);
    EXPECT_EQ(report(), "");
    EXPECT_GT(device_->input_left(), 0u);  // nothing more was read
  }
}

// "Runtime error N at $A", the address again, the return into the process
// start, and the empty line: an error found by the driver itself.
void expect_driver_report(const std::string& report, int number) {
  std::string head = "Runtime error " + std::to_string(number) + " at $";
  ASSERT_EQ(report.rfind(head, 0), 0u) << report;
  ASSERT_EQ(report.size(), head.size() + 8 + 2 + 11 + 2 + 11 + 2 + 2) << report;
  std::string address = report.substr(head.size(), 8);
  EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(report.substr(head.size() + 8, 13), "\r\n  $" + address);
  EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");
}

TEST_F(Program, RunTimeErrorsInTheDialogue) {
  struct Case {
    std::vector<std::string> lines;
    int code;
    std::string last_row;
  };
  const Case cases[] = {
      {{"abc"}, 106, " Xn= abc"},
      {{"0", "1", "40000"}, 201, " N= 40000"},
      {{"0", "1", "1.5"}, 106, " N= 1.5"},
      {{"1e400"}, 205, " Xn= 1e400"},
      {{"0", "1", "2", "1", "1,5"}, 106, " Eps= 1,5"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    type_lines(c.lines);
    device_->type_text("5\r5\r5\r5\r");
    EXPECT_EQ(run(), c.code);
    expect_driver_report(report(), c.code);
    // No further prompt: the typed line is the last thing on the screen.
    int16_t last = static_cast<int16_t>(c.lines.size());
    EXPECT_EQ(row(last), c.last_row);
    EXPECT_EQ(row(last + 1), "");
  }
}

TEST_F(Program, OverflowInATableRow) {
  type_lines({"709", "711", "3", "0", "1", ""});
  EXPECT_EQ(run(), 205);
  EXPECT_EQ(row(8), "    2:  7.10000000000000E+002 -");
  EXPECT_EQ(row(9), "");
  std::string text = report();
  ASSERT_EQ(text.rfind("Runtime error 205 at $", 0), 0u);
  // Found in the tabulated function: its return into the driver, then the
  // driver's into the process start.
  EXPECT_EQ(text.size(), 30u + 2 + 11 + 2 + 11 + 2 + 11 + 2 + 2) << text;
}

TEST_F(Program, SingleRowAndTheFinalWait) {
  type_lines({"3", "3", "1", "0", "1"});  // no final Enter
  EXPECT_EQ(run(), console::kInputEnded);
  EXPECT_EQ(row(7), table_row("    1", 3, 0, 1));
  EXPECT_EQ(row(8), cp866("Нажмите ENTER для заверешения работы программы"));
  EXPECT_EQ(report().rfind("Runtime error 100 at $", 0), 0u);
}

TEST_F(Program, BlankLinesAndSecondNumbersAreSkipped) {
  type_lines({"", "   ", "1 2", "2", "2", "1", "1", "typed ahead"});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(rows(5), (std::vector<std::string>{cp866("Введите следующие значения"), " Xn=", "",
                                               "1 2", " Xk= 2"}));
}

// What a run leaves: every cell of the buffer, the report, the exit code.
struct Outcome {
  std::vector<MemoryDevice::Cell> cells;
  std::string report;
  int32_t code;
  bool operator==(const Outcome&) const = default;
};

class ThreadedTable : public Program {
 protected:
  Outcome run_on(const cpu_set_t& cpus, const std::vector<std::string>& lines) {
    TearDown();
    SetUp();
    EXPECT_EQ(sched_setaffinity(0, sizeof cpus, &cpus), 0);
    type_lines(lines);
    Outcome outcome;
    outcome.code = run();
    outcome.cells = device_->cells();
    outcome.report = report();
    return outcome;
  }
};

TEST_F(ThreadedTable, IdenticalToTheOneCpuTable) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU: no workers to compare";
  const cpu_set_t one = first_cpu_of(all);
  const std::vector<std::vector<std::string>> tables = {
      // Zero denominators at x = −5, −4 and −3, at the upper limit or at nodes.
      {"-7", "3", "41", "1", "1e-6", ""},
      // e^x leaves the double range from x ≈ 709.78 on: 205 in the middle.
      {"700", "712", "30", "0.5", "1e-9", ""},
      // Every row to the ceiling, more rows than the look-ahead holds.
      {"-2", "2", "97", "-0.75", "-1", ""},
      // The first row turns dear, which starts the workers, and then its
      // sum overflows: 205 in the first row.
      {"0", "1", "20", "1e-307", "-1", ""},
      // Cheap rows far from the zeros of the denominator, dear ones near
      // them: the rows go to the workers and come back to the driver.
      {"-5.6", "40", "241", "1", "1e-5", ""},
  };
  for (const auto& lines : tables) {
    Outcome threaded = run_on(all, lines);
    Outcome single = run_on(one, lines);
    EXPECT_TRUE(threaded == single) << lines[0] << " .. " << lines[1];
    EXPECT_EQ(threaded.report, single.report);
    EXPECT_EQ(threaded.code, single.code);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  // With the mask back, the workers are as many as its CPUs again.
  EXPECT_EQ(tabulation::RowsAhead::usable_cpus(), CPU_COUNT(&all));
}

// Workers that cannot be created (none at all, or only the first two): the
// driver computes what they would have, and the table is the same.
TEST_F(ThreadedTable, RefusedThreadsLeaveTheRowsToTheDriver) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU: no workers to refuse";
  const std::vector<std::string> heavy = {"-2", "2", "41", "-0.75", "-1", ""};
  Outcome single = run_on(first_cpu_of(all), heavy);
  for (int failing : {0, 2}) {
    tabulation::RowsAhead::failing_worker_for_tests = failing;
    Outcome refused = run_on(all, heavy);
    tabulation::RowsAhead::failing_worker_for_tests = -1;
    EXPECT_TRUE(refused == single) << failing;
    EXPECT_EQ(refused.code, 0);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// Cheap rows are computed on the driver's thread, with no worker started;
// dear ones start workers, unless the system refuses them. Either way every
// row equals the row computed in place.
TEST_F(ThreadedTable, WorkersStartOnlyForDearRows) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU: no workers";
  struct Case {
    double eps;
    int16_t rows;
    int failing_worker;
    bool workers;
  };
  for (const Case& c : {Case{1, 300, -1, false}, Case{1e-3, 300, -1, false}, Case{-1, 60, -1, true},
                        Case{-1, 30, 0, false}}) {
    tabulation::RowsAhead::failing_worker_for_tests = c.failing_worker;
    tabulation::A = 1;
    tabulation::RowsAhead ahead;
    const double step = 0.0625;
    ahead.start(-0.5, step, c.rows, c.eps);
    double x = -0.5;
    for (int16_t row = 1; row <= c.rows; ++row) {
      tabulation::RowValue value;
      tabulation::RowValue in_place = tabulation::compute_row(x, c.eps);
      ASSERT_TRUE(ahead.take(row, x, value)) << row;
      ASSERT_EQ(value.N, in_place.N) << row;
      ASSERT_EQ(value.ERR, in_place.ERR) << row;
      ASSERT_EQ(value.S, in_place.S) << row;
      ASSERT_EQ(value.value, in_place.value) << row;
      x = tabulation::next_abscissa(x, step);
    }
    EXPECT_EQ(ahead.workers_running() > 0, c.workers) << c.eps;
    tabulation::RowsAhead::failing_worker_for_tests = -1;
    ahead.stop();
    EXPECT_EQ(ahead.workers_running(), 0);
  }
  tabulation::A = 0;
}

TEST_F(ThreadedTable, TablesShowDiscontinuitiesAndTheOverflow) {
  type_lines({"-7", "3", "41", "1", "1e-6", ""});
  EXPECT_EQ(run(), 0);
  int discontinuities = 0;
  for (int16_t r = 0; r < kHeight; ++r)  // the window has scrolled; those rows are still in it
    if (row(r).find(cp866("Точка разрыва")) != std::string::npos) ++discontinuities;
  EXPECT_GE(discontinuities, 3);
  TearDown();
  SetUp();
  type_lines({"700", "712", "30", "0.5", "1e-9", ""});
  EXPECT_EQ(run(), 205);
}

}  // namespace
