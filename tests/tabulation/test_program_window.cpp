// The built program in a window that changes: resized at a prompt or in
// the middle of a line, stopped and continued while the shell writes, started
// below what was on the screen. libvterm plays the terminal and answers the
// program's cursor position requests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/pty_terminal.h"

namespace {

using pty_terminal::answer;
using pty_terminal::kTimeoutMs;
using pty_terminal::process_state;
using pty_terminal::Terminal;

constexpr const char* kProgram = PROGRAM_PATH;
constexpr const char* kFinalMessage = "Нажмите ENTER";

struct Size {
  int rows;
  int columns;
};

// A session of 40 rows; resize_at says after which of its keys the window
// changes (-1: never).
void type_session(Terminal& terminal, int resize_at, Size to) {
  const std::vector<std::pair<std::string, std::string>> steps = {
      {" Xn=", "0"},   {" Xn=", "\r"}, {" Xk=", "1\r"},
      {" N=", "40\r"}, {" a=", "1\r"}, {" Eps=", "0.01\r"}};
  for (int i = 0; i < int(steps.size()); ++i) {
    if (i == resize_at) {
      terminal.pump(50);
      terminal.resize(to.rows, to.columns);
      terminal.pump(50);
    }
    answer(terminal, steps[size_t(i)].first, steps[size_t(i)].second);
  }
  ASSERT_TRUE(terminal.wait_for([&] {
    // The message's tail shows once it is written, however it wraps.
    return terminal.screen_text().find("граммы") != std::string::npos &&
           terminal.screen_text().find(kFinalMessage) != std::string::npos;
  })) << terminal.screen_text();
  terminal.pump(100);
}

struct ResizeCase {
  const char* name;
  Size from;
  Size to;
  int resize_at;
};

void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

class ProgramResized : public ::testing::TestWithParam<ResizeCase> {};

// After the change and enough output, the screen and the cursor are those of
// a run started at the new size.
TEST_P(ProgramResized, EndsAsARunStartedAtTheNewSize) {
  const ResizeCase& c = GetParam();
  Terminal reference(c.to.rows, c.to.columns);
  reference.spawn(kProgram, {});
  type_session(reference, -1, c.to);

  Terminal resized(c.from.rows, c.from.columns);
  resized.spawn(kProgram, {});
  type_session(resized, c.resize_at, c.to);

  EXPECT_EQ(resized.screen_text(), reference.screen_text());
  EXPECT_EQ(resized.cursor().row, reference.cursor().row);
  EXPECT_EQ(resized.cursor().col, reference.cursor().col);
  for (Terminal* terminal : {&reference, &resized}) {
    terminal->type("\r");
    const int status = terminal->wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Window, ProgramResized,
                         ::testing::Values(ResizeCase{"GrownAtThePrompt", {12, 40}, {30, 100}, 0},
                                           ResizeCase{"ShrunkAtThePrompt", {30, 100}, {12, 40}, 0},
                                           ResizeCase{"NarrowerMidLine", {24, 80}, {24, 30}, 1},
                                           ResizeCase{"ShorterMidLine", {24, 80}, {6, 80}, 1},
                                           ResizeCase{"TallerAtTheCount", {8, 60}, {30, 60}, 3}),
                         [](const ::testing::TestParamInfo<ResizeCase>& info) {
                           return std::string(info.param.name);
                         });

// While a long table scrolls: the rows after the change wrap and scroll in
// the new window, and the end is that of a run started at the new size.
TEST(ProgramResizedWhileATableScrolls, EndsAsARunStartedAtTheNewSize) {
  for (auto [from, to] : {std::pair{Size{24, 80}, Size{12, 40}}, {Size{12, 40}, Size{30, 100}}}) {
    SCOPED_TRACE(std::to_string(to.rows) + "x" + std::to_string(to.columns));
    // More rows than a pseudo-terminal holds: the program cannot be done
    // before the window changes.
    const std::string keys = "0\r1\r3000\r1\r1\r";
    Terminal reference(to.rows, to.columns);
    reference.spawn(kProgram, {});
    answer(reference, " Xn=", keys);
    ASSERT_TRUE(reference.wait_for_text(kFinalMessage)) << reference.screen_text();
    reference.pump(100);

    Terminal resized(from.rows, from.columns);
    resized.spawn(kProgram, {});
    answer(resized, " Xn=", keys);
    // Read slowly until row 50 shows: the program is then at most a
    // pseudo-terminal's buffer ahead, with most of the table still to come.
    while (resized.raw().find("   50:") == std::string::npos) {
      const size_t before = resized.raw().size();
      resized.pump_once(kTimeoutMs);
      ASSERT_GT(resized.raw().size(), before) << resized.screen_text();
    }
    ASSERT_EQ(resized.raw().find(" 2000:"), std::string::npos) << "the table is under way";
    resized.resize(to.rows, to.columns);
    ASSERT_TRUE(resized.wait_for_text(kFinalMessage)) << resized.screen_text();
    resized.pump(100);
    EXPECT_EQ(resized.screen_text(), reference.screen_text());
    EXPECT_EQ(resized.cursor().row, reference.cursor().row);
    EXPECT_EQ(resized.cursor().col, reference.cursor().col);
  }
}

// Windows of one row or one column: the program goes on and ends normally.
TEST(ProgramInATinyWindow, OneRowOrOneColumn) {
  for (Size size : {Size{1, 80}, Size{24, 1}, Size{1, 1}}) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    Terminal terminal(24, 80);
    terminal.spawn(kProgram, {});
    answer(terminal, " Xn=", "");
    terminal.resize(size.rows, size.columns);
    terminal.type("0\r1\r40\r1\r0.01\r");
    terminal.pump(300);
    terminal.type("\r");
    const int status = terminal.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// At the final wait: the window changes, and the last line end still goes
// where the terminal now shows the cursor, below the message: on the bottom
// row it scrolls, as in a window that never changed.
TEST(ProgramResizedAtTheFinalWait, TheLastLineEndFollowsTheMessage) {
  Terminal terminal(24, 80);
  terminal.spawn(kProgram, {});
  type_session(terminal, -1, {});
  terminal.resize(10, 30);
  terminal.pump(100);
  terminal.type("\r");
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const int message = terminal.find_row(kFinalMessage);
  ASSERT_GE(message, 0) << terminal.screen_text();
  EXPECT_EQ(message, 7) << terminal.screen_text();
  EXPECT_EQ(terminal.cursor().row, 9);
  EXPECT_EQ(terminal.cursor().col, 0);
}

// Stopped at a prompt while the shell writes, then continued: the prompt and
// what was typed are shown again below the shell's lines, and the echo and
// the next prompt go on from there.
TEST(ProgramStopped, GoesOnWhereTheShellLeftTheCursor) {
  Terminal terminal(24, 80);
  terminal.spawn(kProgram, {}, {.as_a_job = true});
  answer(terminal, " Xn=", "12");
  ASSERT_TRUE(terminal.wait_for_text(" Xn= 12"));
  const pid_t job = terminal.foreground_group();
  kill(-job, SIGTSTP);
  ASSERT_TRUE(terminal.wait_for([&] { return process_state(job) == 'T'; }));
  terminal.show(
      "\r\n[1]+  Stopped   integral_method_pryamoug\r\n$ fg\r\nintegral_method_pryamoug\r\n");
  kill(-job, SIGCONT);
  terminal.pump(100);
  terminal.type("3\r");
  ASSERT_TRUE(terminal.wait_for_text(" Xk=")) << terminal.screen_text();
  EXPECT_EQ(terminal.row(1), " Xn= 12");
  EXPECT_EQ(terminal.row(2), "[1]+  Stopped   integral_method_pryamoug");
  EXPECT_EQ(terminal.row(3), "$ fg");
  EXPECT_EQ(terminal.row(4), "integral_method_pryamoug");
  EXPECT_EQ(terminal.row(5), " Xn= 123");
  EXPECT_EQ(terminal.row(6), " Xk=");
  EXPECT_EQ(terminal.cursor().row, 6);
  EXPECT_EQ(terminal.cursor().col, 5);
}

// The clear at start keeps what was on the screen: those lines go up into
// the scrollback, after the ones already there.
TEST(ProgramStarted, BelowEarlierOutputKeepsItInTheScrollback) {
  Terminal terminal(24, 80);
  std::string earlier;
  for (int line = 1; line <= 30; ++line) earlier += std::to_string(line) + "\r\n";
  terminal.show(earlier);
  terminal.spawn(kProgram, {});
  answer(terminal, " Xn=", "");
  std::vector<std::string> expected;
  for (int line = 1; line <= 30; ++line) expected.push_back(std::to_string(line));
  EXPECT_EQ(terminal.scrollback(), expected);
  EXPECT_EQ(terminal.row(0), "Введите следующие значения");
  EXPECT_EQ(terminal.row(1), " Xn=");
}

}  // namespace
