// The built program in a window that changes: resized at a prompt or in
// the middle of a line, stopped and continued while the shell writes, started
// below what was on the screen. libvterm plays the terminal and answers the
// program's cursor position requests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/cpu_sets.h"
#include "support/pty_terminal.h"
#include "support/real_text.h"

namespace {

using pty_terminal::answer;
using pty_terminal::Answers;
using pty_terminal::end_with_enter;
using pty_terminal::kTimeoutMs;
using pty_terminal::process_state;
using pty_terminal::Terminal;
using pty_terminal::wait_for_key_mode;
using real_text::real_at;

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

// A line being edited that the narrower window would cut is redrawn in
// place at the new width: prompt and value whole, as in a run started at it.
TEST(ProgramResized, ALongLineBeingEditedIsRedrawnAtTheNewWidth) {
  const std::string value = std::string(59, '0') + "1";
  Terminal reference(24, 30);
  reference.spawn(kProgram, {});
  answer(reference, " Xn=", value);
  Terminal resized(24, 80);
  resized.spawn(kProgram, {});
  answer(resized, " Xn=", value);
  for (Terminal* terminal : {&reference, &resized}) {
    ASSERT_TRUE(terminal->wait_for_output("01"));
    terminal->pump(100);
  }
  resized.resize(24, 30);
  resized.pump_for(300);
  EXPECT_EQ(resized.screen_text(), reference.screen_text());
  EXPECT_EQ(resized.cursor().row, reference.cursor().row);
  EXPECT_EQ(resized.cursor().col, reference.cursor().col);
  resized.type("\r");
  ASSERT_TRUE(resized.wait_for_text(" Xk=")) << resized.screen_text();
  EXPECT_EQ(resized.row(3), "00001");
  EXPECT_EQ(resized.row(4), " Xk=");
}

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
  end_with_enter(terminal);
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
  terminal.shell_writes(
      "\r\n[1]+  Stopped   integral_method_pryamoug\r\n$ fg\r\nintegral_method_pryamoug\r\n");
  kill(-job, SIGCONT);
  wait_for_key_mode(terminal);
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

// The numbers of the table rows among the lines, in the order they stand.
// A line that begins as a row but is not a whole one counts as -1.
std::vector<int> table_rows(const std::vector<std::string>& lines) {
  std::vector<int> numbers;
  for (const std::string& line : lines) {
    const size_t digits = line.find_first_not_of(' ');
    const size_t colon = line.find_first_not_of("0123456789", digits);
    if (digits == std::string::npos || colon == digits || colon == std::string::npos ||
        line[colon] != ':')
      continue;
    // "   12: " x " - " y, and nothing after it.
    const bool whole = colon == 5 && line.size() == 6 + 1 + 22 + 3 + 22 && line[6] == ' ' &&
                       real_at(line, 7) && line.compare(29, 3, " - ") == 0 && real_at(line, 32);
    numbers.push_back(whole ? std::stoi(line.substr(digits, colon - digits)) : -1);
  }
  return numbers;
}

std::vector<int> one_to(int count) {
  std::vector<int> numbers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) numbers[size_t(i)] = i + 1;
  return numbers;
}

// Reads the program's output slowly until the row shows in it.
void read_until_row(Terminal& terminal, int row) {
  const std::string head =
      std::string(5 - std::to_string(row).size(), ' ') + std::to_string(row) + ":";
  while (terminal.raw().find(head) == std::string::npos) {
    const size_t before = terminal.raw().size();
    terminal.pump_once(kTimeoutMs);
    ASSERT_GT(terminal.raw().size(), before) << terminal.screen_text();
  }
}

struct GrowShrinkCase {
  const char* name;
  Size start;
  std::vector<Size> sizes;  // after rows 300, 1300, 2300
};

void PrintTo(const GrowShrinkCase& c, std::ostream* out) { *out << c.name; }

class ProgramResizedMidTable : public ::testing::TestWithParam<GrowShrinkCase> {};

// The rows written before a change and read by the terminal after it land
// where the terminal's cursor is: not one is lost, broken or written twice.
TEST_P(ProgramResizedMidTable, EveryRowOnceInOrder) {
  const GrowShrinkCase& c = GetParam();
  Terminal terminal(c.start.rows, c.start.columns);
  terminal.spawn(kProgram, {}, {.cpus = first_cpus(1)});
  answer(terminal, " Xn=", "0\r1\r3500\r1\r1\r");
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    read_until_row(terminal, 300 + 1000 * int(i));
    if (HasFatalFailure()) return;
    terminal.resize(c.sizes[i].rows, c.sizes[i].columns);
  }
  ASSERT_TRUE(terminal.wait_for_text(kFinalMessage)) << terminal.screen_text();
  terminal.pump(100);
  EXPECT_EQ(table_rows(terminal.all_lines()), one_to(3500));
  end_with_enter(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ProgramResizedMidTable,
    ::testing::Values(
        GrowShrinkCase{"TallerShorterTaller", {24, 80}, {{40, 80}, {12, 80}, {44, 80}}},
        GrowShrinkCase{"WiderNarrowerWider", {24, 80}, {{30, 120}, {20, 54}, {44, 100}}},
        GrowShrinkCase{"FewRowsToManyAndBack", {10, 60}, {{2, 54}, {60, 70}, {3, 54}}}),
    [](const ::testing::TestParamInfo<GrowShrinkCase>& info) {
      return std::string(info.param.name);
    });

// A change of size in the middle of every write: the rows stay whole.
TEST(ProgramResizedMidTable, AtEveryReadRowsStayWhole) {
  Terminal terminal(24, 80);
  terminal.spawn(kProgram, {}, {.cpus = first_cpus(1)});
  answer(terminal, " Xn=", "0\r1\r3000\r1\r1\r");
  unsigned seed = 12345;
  for (int resizes = 0; resizes < 600 && terminal.raw().find(kFinalMessage) == std::string::npos;
       ++resizes) {
    seed = seed * 1103515245u + 12345u;
    terminal.resize(2 + int(seed >> 16) % 40, 54 + int(seed >> 8) % 60);
    terminal.pump_once(kTimeoutMs);
  }
  ASSERT_TRUE(terminal.wait_for_text(kFinalMessage)) << terminal.screen_text();
  terminal.pump(100);
  EXPECT_EQ(table_rows(terminal.all_lines()), one_to(3000));
}

// Stopped at a prompt by a signal it cannot see (SIGSTOP); the shell puts
// its own modes back and writes. After the continue, key mode is back before
// the terminal is asked anything: no answer shows as text, the shell's lines
// stay, the prompt and what was typed show again below them, and the value
// read is what was typed.
TEST(ProgramStopped, BySigstopGetsKeyModeBackAndTheValueAsTyped) {
  Terminal terminal(24, 80);
  terminal.spawn(kProgram, {}, {.as_a_job = true});
  answer(terminal, " Xn=", "12");
  ASSERT_TRUE(terminal.wait_for_text(" Xn= 12"));
  const pid_t job = terminal.foreground_group();
  kill(-job, SIGSTOP);
  ASSERT_TRUE(terminal.wait_for([&] { return process_state(job) == 'T'; }));
  terminal.restore_shells_modes();
  terminal.shell_writes(
      "\r\n[1]+  Stopped   integral_method_pryamoug\r\n$ fg\r\nintegral_method_pryamoug\r\n");
  kill(-job, SIGCONT);
  wait_for_key_mode(terminal);
  terminal.pump(100);
  terminal.type("3\r200\r2\r1\r1\r");
  ASSERT_TRUE(terminal.wait_for_text(kFinalMessage)) << terminal.screen_text();
  EXPECT_EQ(terminal.raw().find("^["), std::string::npos) << "an answer echoed as text";
  EXPECT_EQ(terminal.row(2), "[1]+  Stopped   integral_method_pryamoug");
  EXPECT_EQ(terminal.row(3), "$ fg");
  EXPECT_EQ(terminal.row(4), "integral_method_pryamoug");
  EXPECT_EQ(terminal.row(5), " Xn= 123");
  EXPECT_EQ(terminal.row(6), " Xk= 200");
  EXPECT_EQ(terminal.row(11), "    1:  1.23000000000000E+002 -  2.61951731874906E+053");
  end_with_enter(terminal);
}

// Stopped in the middle of a table (SIGTSTP, as a shell's job); the shell
// clears the screen and writes two lines. After the continue the table goes
// on right below them, the row it was in whole.
TEST(ProgramStopped, MidTableGoesOnBelowWhatTheShellWrote) {
  Terminal terminal(24, 80);
  terminal.spawn(kProgram, {}, {.as_a_job = true});
  answer(terminal, " Xn=", "0\r1\r3000\r1\r1\r");
  read_until_row(terminal, 200);
  if (HasFatalFailure()) return;
  const pid_t job = terminal.foreground_group();
  kill(-job, SIGTSTP);
  ASSERT_TRUE(terminal.wait_for([&] { return process_state(job) == 'T'; }));
  terminal.restore_shells_modes();
  terminal.shell_writes("\x1b[H\x1b[2J$ clear\r\n$ fg\r\n");
  // The terminal reads what the program sent before it stopped, then the
  // shell's lines.
  ASSERT_TRUE(
      terminal.wait_for([&] { return terminal.raw().find("$ fg\r") != std::string::npos; }));
  kill(-job, SIGCONT);
  // A few bytes at a time, until rows 2 to 11 are written and row 12 is
  // begun: the screen fills without scrolling yet.
  while (terminal.row(12).empty()) {
    const size_t before = terminal.raw().size();
    terminal.pump_once(kTimeoutMs, 16);
    ASSERT_GT(terminal.raw().size(), before) << terminal.screen_text();
  }
  EXPECT_EQ(terminal.row(0), "$ clear");
  EXPECT_EQ(terminal.row(1), "$ fg");
  std::vector<std::string> below;
  for (int r = 2; r < 12; ++r) below.push_back(terminal.row(r));
  const std::vector<int> rows = table_rows(below);
  ASSERT_EQ(rows.size(), 10u) << terminal.screen_text();
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], rows[0] + int(i));
  EXPECT_GT(rows[0], 200);
  ASSERT_TRUE(terminal.wait_for_text(kFinalMessage)) << terminal.screen_text();
}

// A terminal that answers 300 ms late, below earlier lines: the late answer
// to the first request is never taken for the answer to the one a resize
// sends, and the dialogue stands on consecutive lines.
TEST(ProgramOnASlowTerminal, LateAnswersLeaveTheDialogueInPlace) {
  Terminal terminal(24, 80);
  terminal.show("$ one\r\n$ two\r\n$ three\r\n$ four\r\n$ five\r\n$ integral_method_pryamoug\r\n");
  terminal.set_answers({.delay_ms = 300});
  terminal.spawn(kProgram, {});
  answer(terminal, " Xn=", "0\r");
  answer(terminal, " Xk=", "1\r");
  terminal.pump_for(400);  // the late answer of the start has come
  terminal.resize(30, 80);
  terminal.pump_for(100);
  answer(terminal, " N=", "2\r");
  answer(terminal, " a=", "1\r");
  answer(terminal, " Eps=", "1\r");
  ASSERT_TRUE(terminal.wait_for_text(kFinalMessage)) << terminal.screen_text();
  terminal.pump_for(400);
  const std::vector<std::string> expected = {
      "Введите следующие значения",        " Xn= 0", " Xk= 1", " N= 2", " a= 1", " Eps= 1",
      "Вычисления методом прямоугольников"};
  for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(terminal.row(int(r)), expected[r]);
  EXPECT_EQ(terminal.find_row(kFinalMessage), 9) << terminal.screen_text();
}

// An answer whose bytes come 100 ms apart, as over a slow link, is read
// whole; the same bytes typed when no request is out are a key that types
// nothing, and a later resize does not take them for an answer.
TEST(ProgramOnASlowTerminal, AnAnswerSplitOverReadsIsNeverTyped) {
  Terminal terminal(24, 80);
  terminal.set_answers({.gap_ms = 100});
  terminal.spawn(kProgram, {});
  answer(terminal, " Xn=", "");
  terminal.resize(20, 70);
  terminal.pump_for(300);
  terminal.type("0\r");
  answer(terminal, " Xk=", "\x1b[1;1R");
  terminal.pump_for(100);
  terminal.type("1\r");
  answer(terminal, " N=", "");
  terminal.resize(22, 70);
  terminal.pump_for(300);
  terminal.type("2\r1\r1\r");
  ASSERT_TRUE(terminal.wait_for_text(kFinalMessage)) << terminal.screen_text();
  EXPECT_EQ(terminal.row(1), " Xn= 0");
  EXPECT_EQ(terminal.row(2), " Xk= 1");
  EXPECT_EQ(terminal.row(3), " N= 2");
  EXPECT_EQ(terminal.row(7), "    1:  0.00000000000000E+000 -  2.00000000000000E+000");
  end_with_enter(terminal);
}

// The characters of a line read back from the terminal.
size_t characters(const std::string& line) {
  size_t count = 0;
  for (unsigned char c : line) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The lines as a person reads them: a line written up to the window's last
// column goes on in the next one.
std::vector<std::string> read_as_a_person(const Terminal& terminal, int columns) {
  std::vector<std::string> read;
  bool goes_on = false;
  for (const std::string& line : terminal.all_written_lines()) {
    if (goes_on) {
      read.back() += line;
    } else {
      read.push_back(line);
    }
    goes_on = characters(line) == size_t(columns);
  }
  for (std::string& line : read) line.erase(line.find_last_not_of(' ') + 1);
  return read;
}

// What a job-control shell writes while its job is stopped and the user
// types a command, then `fg`.
constexpr const char* kShellLines =
    "\r\n[1]+  Stopped                 ./integral_method_pryamoug\r\n$ echo MARK\r\nMARK\r\n"
    "$ fg\r\n./integral_method_pryamoug\r\n";
// Keys typed while the job is stopped, before the shell reads them: the
// terminal's own modes echo them where the program's bytes end.
constexpr const char* kTypedWhileStopped = "fg";
// The shell's lines and the keys echoed, as a person reads them.
const std::vector<std::string> kShellTexts = {
    "[1]+  Stopped                 ./integral_method_pryamoug",
    "$ echo MARK",
    "MARK",
    "$ fg",
    "./integral_method_pryamoug",
    kTypedWhileStopped};

// While the job is stopped: keys typed are echoed, then read by the shell,
// which writes its lines; then the job is continued. The shell's modes are
// back after a SIGSTOP as after a SIGTSTP, as a job-control shell puts them
// back.
void while_stopped_the_shell_writes(Terminal& terminal, pid_t job, int signal) {
  if (signal == SIGSTOP) terminal.restore_shells_modes();
  const size_t before = terminal.raw().size();
  terminal.type(kTypedWhileStopped);
  ASSERT_TRUE(terminal.wait_for([&] {
    return terminal.raw().find(kTypedWhileStopped, before) != std::string::npos;
  })) << "no echo";
  std::string read_by_the_shell;
  ASSERT_TRUE(terminal.wait_for([&] {
    read_by_the_shell += terminal.unread_input();
    return read_by_the_shell == kTypedWhileStopped;
  })) << read_by_the_shell;
  terminal.shell_writes(kShellLines);
  kill(-job, SIGCONT);
}

// Stops the job, then the shell writes while it is stopped.
void stop_while_the_shell_writes(Terminal& terminal, pid_t job, int signal) {
  kill(-job, signal);
  ASSERT_TRUE(terminal.wait_for([&] { return process_state(job) == 'T'; }))
      << "not stopped by " << signal;
  while_stopped_the_shell_writes(terminal, job, signal);
}

// The table as a person reads it around the shell's lines: the lines split
// into stretches at the shell's; in each, whole rows and the program's other
// texts. What a stop left of a row it cut (a piece, the keys echoed over it)
// may stand at the end of a stretch, and is then shown again whole first
// after the shell's lines: a row that stands whole there again counts once.
// Anything else is a problem.
struct TableReading {
  std::vector<int> rows;
  std::vector<std::string> problems;
  std::vector<std::vector<std::string>> stretches;  // the program's lines between the shell's
};

// "   12: " x " - " y, and nothing after it: the row's number, else 0.
int whole_row(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon != 5 || line.find_first_not_of(' ') >= colon ||
      line.find_first_not_of(" 0123456789") != colon || line.size() != 6 + 1 + 22 + 3 + 22 ||
      line[6] != ' ' || !real_at(line, 7) || line.compare(29, 3, " - ") != 0 || !real_at(line, 32))
    return 0;
  return std::stoi(line.substr(0, colon));
}

TableReading read_the_table(const std::vector<std::string>& lines,
                            const std::vector<std::string>& texts) {
  std::vector<std::vector<std::string>> stretches(1);
  std::vector<bool> before_shell(1, false);
  auto shells = [](const std::string& line) {
    return std::find(kShellTexts.begin(), kShellTexts.end(), line) != kShellTexts.end();
  };
  for (std::string line : lines) {
    // A piece that ended in the last column goes on, for the eye, into the
    // shell's first line.
    const size_t shell_line = line.find(kShellTexts[0]);
    if (shell_line != std::string::npos && shell_line > 0) {
      stretches.back().push_back(line.substr(0, shell_line));
      line.erase(0, shell_line);
    }
    if (shells(line)) {
      if (!stretches.back().empty()) {
        before_shell.back() = true;
        stretches.emplace_back();
        before_shell.push_back(false);
      }
    } else if (!line.empty()) {
      stretches.back().push_back(line);
    }
  }
  TableReading reading;
  reading.stretches = stretches;
  bool last_was_cut = false;  // the stretch before ended in what a stop left
  int last_row = 0;
  for (size_t s = 0; s < stretches.size(); ++s) {
    const std::vector<std::string>& stretch = stretches[s];
    bool first_row = true;
    for (size_t i = 0; i < stretch.size(); ++i) {
      const std::string& line = stretch[i];
      const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      if (const int row = whole_row(line); row > 0) {
        if (!(first_row && last_was_cut && row == last_row)) {
          if (row != last_row + 1)
            reading.problems.push_back("row " + std::to_string(row) + " after row " +
                                       std::to_string(last_row));
          reading.rows.push_back(row);
        }
        last_row = row;
        first_row = false;
        last_was_cut = false;
      } else if (std::find(texts.begin(), texts.end(), text) != texts.end()) {
        last_was_cut = false;
      } else if (i + 1 == stretch.size() && before_shell[s]) {
        last_was_cut = true;  // shown again whole first after the shell's lines
      } else {
        reading.problems.push_back("[" + line + "] after row " + std::to_string(last_row));
      }
    }
    // A row that stood whole before the shell's lines (the stop came between
    // its end and its line feed) is shown again after them too.
    if (before_shell[s] && !stretch.empty() && whole_row(stretch.back()) > 0) last_was_cut = true;
  }
  return reading;
}

// Reads for up to ms, or until what came last ends a row's head: the
// moment at which a stop cuts a row most easily.
void read_for_a_moment(Terminal& terminal, int ms) {
  const auto until = pty_terminal::Clock::now() + std::chrono::milliseconds(ms);
  while (pty_terminal::Clock::now() < until) {
    terminal.pump_once(1);
    const std::string& raw = terminal.raw();
    if (raw.size() >= 3 && raw.compare(raw.size() - 3, 3, " - ") == 0) return;
  }
}

// The program's texts around a heavy table of count rows, as a person reads
// them.
std::vector<std::string> dialogue_texts(int count, const std::string& eps = "-1") {
  return {"Введите следующие значения",
          "Xn= 0",
          "Xk= 1",
          "N= " + std::to_string(count),
          "a= 1",
          "Eps= " + eps,
          "Вычисления методом прямоугольников",
          std::string(kFinalMessage) + " для заверешения работы программы"};
}

struct StopCase {
  const char* name;
  int signal;
  Size size;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class ProgramStoppedMidTable : public ::testing::TestWithParam<StopCase> {};

// Stopped at moments that fall anywhere in the rows of a heavy table, keys
// typed and the shell writing each time: after every continue the row being
// written shows again whole below the shell's lines, and so does a row that
// the stop cut. Read as a person reads the screen, every row is whole, in
// order, on one stretch of lines (a head that ends in the last column, a
// row taller than the window too); what a stop left of a row stands only
// right above the shell's lines, and that row is whole first below them.
TEST_P(ProgramStoppedMidTable, EveryRowWholeInOrderAroundTheShellsLines) {
  const StopCase& c = GetParam();
  constexpr int kRows = 1200;
  Terminal terminal(c.size.rows, c.size.columns);
  terminal.spawn(kProgram, {}, {.as_a_job = true, .cpus = first_cpus(1)});
  answer(terminal, " Xn=", "0\r1\r" + std::to_string(kRows) + "\r1\r-1\r");
  const pid_t job = terminal.foreground_group();
  unsigned seed = 2016;
  for (int stop = 0; stop < 8; ++stop) {
    seed = seed * 1103515245u + 12345u;
    read_for_a_moment(terminal, 5 + int(seed >> 16) % 30);
    if (terminal.raw().find("Нажмите") != std::string::npos) break;
    stop_while_the_shell_writes(terminal, job, c.signal);
    if (HasFatalFailure()) return;
  }
  // A heavy table on one CPU, which a busy machine may share.
  ASSERT_TRUE(terminal.wait_for([&] { return terminal.raw().find("Нажмите") != std::string::npos; },
                                4 * kTimeoutMs))
      << terminal.screen_text();
  terminal.pump(100);
  const TableReading reading =
      read_the_table(read_as_a_person(terminal, c.size.columns), dialogue_texts(kRows));
  EXPECT_EQ(reading.rows, one_to(kRows));
  EXPECT_EQ(reading.problems, std::vector<std::string>{});
  EXPECT_EQ(terminal.raw().find("^["), std::string::npos) << "an answer echoed as text";
  end_with_enter(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Stop, ProgramStoppedMidTable,
    ::testing::Values(StopCase{"SigstopAt80x24", SIGSTOP, {24, 80}},
                      StopCase{"SigstopAt20x6", SIGSTOP, {6, 20}},
                      StopCase{"SigtstpAt80x24", SIGTSTP, {24, 80}},
                      StopCase{"SigtstpAt20x6", SIGTSTP, {6, 20}},
                      // "  321:  1.60026671111853E-001 - " fills the row.
                      StopCase{"SigtstpHeadEndsInTheLastColumn", SIGTSTP, {24, 32}},
                      StopCase{"SigtstpRowTallerThanTheWindow", SIGTSTP, {2, 12}},
                      StopCase{"SigstopRowTallerThanTheWindow", SIGSTOP, {2, 12}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Where a stop lands in a write: at a byte of row 120's, counted from its
// first ("  120:").
struct CutCase {
  const char* name;
  Size size;
  size_t offset;
  // What the terminal then shows of the row: its first glyphs, and where
  // its cursor stands among them (the keys typed are echoed there).
  size_t glyphs;
  size_t cursor;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class ProgramStoppedInAWrite : public ::testing::TestWithParam<CutCase> {};

// A light table whose write is stopped at a chosen byte of row 120 (the
// preloaded stop_in_write does what the kernel does to a write waiting for
// room: the bytes before it go out, the write returns short after the
// continue); keys are typed and echoed meanwhile, and the shell writes its
// lines. What the stop left of the row stands right above the shell's
// lines, the keys echoed into it; right below them the row is shown again
// whole, the rows after it follow: every row whole, in order.
TEST_P(ProgramStoppedInAWrite, TheRowItCutIsShownAgainWholeBelowTheShellsLines) {
  const CutCase& c = GetParam();
  constexpr int kRows = 300;
  const char* sanitizer = getenv("ASAN_OPTIONS");
  Terminal terminal(c.size.rows, c.size.columns);
  terminal.spawn(kProgram, {},
                 {.as_a_job = true,
                  .environment = {std::string("LD_PRELOAD=") + STOP_IN_WRITE,
                                  "IMP_STOP_IN_WRITE=  120:|" + std::to_string(c.offset),
                                  // The preloaded library comes before the runtime.
                                  std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                      ":verify_asan_link_order=0"}});
  answer(terminal, " Xn=", "0\r1\r" + std::to_string(kRows) + "\r1\r1\r");
  const pid_t job = terminal.foreground_group();
  ASSERT_TRUE(terminal.wait_for([&] { return process_state(job) == 'T'; })) << "not stopped";
  while_stopped_the_shell_writes(terminal, job, SIGSTOP);
  ASSERT_TRUE(terminal.wait_for([&] {
    return terminal.raw().find("Нажмите") != std::string::npos;
  })) << terminal.screen_text();
  terminal.pump(100);
  const TableReading reading =
      read_the_table(read_as_a_person(terminal, c.size.columns), dialogue_texts(kRows, "1"));
  EXPECT_EQ(reading.rows, one_to(kRows));
  EXPECT_EQ(reading.problems, std::vector<std::string>{});
  ASSERT_EQ(reading.stretches.size(), 2u);
  const std::vector<std::string>& above = reading.stretches[0];
  const std::vector<std::string>& below = reading.stretches[1];
  ASSERT_FALSE(above.empty());
  ASSERT_FALSE(below.empty());
  if (c.glyphs == 0) {
    // Stopped where row 121 starts: row 120 stands whole above the shell's
    // lines, and the echo on a line of its own; the table goes on below.
    EXPECT_EQ(whole_row(above.back()), 120) << above.back();
    EXPECT_EQ(whole_row(below.front()), 121) << below.front();
    return;
  }
  const std::string row = below.front();
  ASSERT_EQ(whole_row(row), 120) << row;
  std::string left = row.substr(0, c.glyphs);
  left.resize(std::max(left.size(), c.cursor + 2), ' ');
  left.replace(c.cursor, 2, kTypedWhileStopped);
  EXPECT_EQ(above.back(), left);
}

INSTANTIATE_TEST_SUITE_P(Stop, ProgramStoppedInAWrite,
                         ::testing::Values(
                             // 80 columns: the row's 54 glyphs, then CR LF.
                             CutCase{"MidRowAt80x24", {24, 80}, 20, 20, 20},
                             CutCase{"BeforeItsLineEndAt80x24", {24, 80}, 54, 54, 54},
                             CutCase{"BetweenItsCrAndLfAt80x24", {24, 80}, 55, 54, 0},
                             CutCase{"WhereTheNextRowStartsAt80x24", {24, 80}, 56, 0, 0},
                             // 20 columns: 20 glyphs, CR LF, 20 glyphs, CR LF, 14 glyphs.
                             CutCase{"BetweenCrAndLfOfItsWrapAt20x6", {6, 20}, 21, 20, 0},
                             CutCase{"InItsSecondLineAt20x6", {6, 20}, 30, 28, 28},
                             // 12 columns: 12 glyphs and CR LF, four times, then 6 glyphs; the
                             // window holds two rows.
                             CutCase{"RowTallerThanTheWindow", {2, 12}, 40, 36, 36}),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

// The cursor position requests the program has sent.
size_t queries(const Terminal& terminal) {
  size_t count = 0;
  for (size_t at = 0; (at = terminal.raw().find("\x1b[6n", at)) != std::string::npos; ++at) ++count;
  return count;
}

// Stopped at the final wait: after the continue its text shows again below
// the shell's lines, the cursor on the line below it, and nothing is asked.
TEST(ProgramStopped, AtTheFinalWaitItsTextShowsAgainBelowTheShellsLines) {
  for (int signal : {SIGTSTP, SIGSTOP}) {
    SCOPED_TRACE(signal);
    Terminal terminal(24, 80);
    terminal.spawn(kProgram, {}, {.as_a_job = true});
    answer(terminal, " Xn=", "0\r1\r2\r1\r1\r");
    ASSERT_TRUE(terminal.wait_for_text(kFinalMessage)) << terminal.screen_text();
    terminal.pump(100);
    const size_t asked = queries(terminal);
    stop_while_the_shell_writes(terminal, terminal.foreground_group(), signal);
    wait_for_key_mode(terminal);
    terminal.pump(100);
    EXPECT_EQ(queries(terminal), asked);
    const int fg = terminal.find_row("$ fg");
    ASSERT_GT(fg, 0) << terminal.screen_text();
    EXPECT_EQ(terminal.row(fg + 2).rfind(kFinalMessage, 0), 0u) << terminal.screen_text();
    EXPECT_EQ(terminal.cursor().row, fg + 3);
    EXPECT_EQ(terminal.cursor().col, 0);
    end_with_enter(terminal);
  }
}

// A window change asks where the cursor is; a signal that ends the run comes
// while the answer is on its way. The program reads the answer before it
// gives the terminal back: the shell reads nothing of it.
TEST(ProgramEnded, ByASignalJustAfterAWindowChangeLeavesNoAnswerForTheShell) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    Terminal terminal(24, 80);
    terminal.set_answers({.delay_ms = 50});
    terminal.spawn(kProgram, {});
    answer(terminal, " Xn=", "12");
    ASSERT_TRUE(terminal.wait_for_text(" Xn= 12"));
    terminal.pump_for(100);
    const size_t before = queries(terminal);
    terminal.resize(20, 70);
    ASSERT_TRUE(terminal.wait_for([&] { return queries(terminal) > before; }));
    kill(terminal.pid(), signal);
    const int status = terminal.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    terminal.pump_for(100);  // the answer falls due meanwhile
    EXPECT_EQ(terminal.unread_input(), "");
    EXPECT_EQ(terminal.raw().find("^["), std::string::npos) << "an answer echoed as text";
  }
}

// A stop from the shell while the answer to a window change's query is
// still on its way (a slow link): the program reads it before it stops, so
// the shell never gets it, and the value read is what was typed.
TEST(ProgramStopped, WithAnAnswerOnItsWayReadsItFirst) {
  Terminal terminal(24, 80);
  terminal.set_answers({.delay_ms = 300});
  terminal.spawn(kProgram, {}, {.as_a_job = true});
  answer(terminal, " Xn=", "12");
  ASSERT_TRUE(terminal.wait_for_text(" Xn= 12"));
  terminal.pump_for(400);
  const size_t before = queries(terminal);
  terminal.resize(20, 70);
  ASSERT_TRUE(terminal.wait_for([&] { return queries(terminal) > before; }));
  const pid_t job = terminal.foreground_group();
  kill(-job, SIGTSTP);
  ASSERT_TRUE(terminal.wait_for([&] { return process_state(job) == 'T'; }));
  terminal.pump_for(400);  // the answer, had it not been read, comes now
  EXPECT_EQ(terminal.unread_input(), "");
  EXPECT_EQ(terminal.raw().find("^["), std::string::npos) << "an answer echoed as text";
  terminal.shell_writes(kShellLines);
  kill(-job, SIGCONT);
  wait_for_key_mode(terminal);
  terminal.type("3\r4\r");
  ASSERT_TRUE(terminal.wait_for_text(" Xk= 4")) << terminal.screen_text();
  EXPECT_NE(terminal.find_row(" Xn= 123"), -1) << terminal.screen_text();
}

// The numbers of the rows that begin among the lines, whole or not, in the
// order they stand.
std::vector<int> row_numbers(const std::vector<std::string>& lines) {
  std::vector<int> numbers;
  for (const std::string& line : lines) {
    const size_t digits = line.find_first_not_of(' ');
    const size_t colon = line.find_first_not_of("0123456789", digits);
    if (digits == std::string::npos || colon == digits || colon == std::string::npos ||
        line[colon] != ':' || colon != 5)
      continue;
    numbers.push_back(std::stoi(line.substr(digits, colon - digits)));
  }
  return numbers;
}

// The window narrows and widens while rows wrap: the row being written is
// written once at the new width, no piece of it left above; the rows after
// the last change are whole.
TEST(ProgramResizedMidTable, NoPieceOfTheRowBeingWrittenStaysAbove) {
  const Size sizes[] = {{6, 28}, {6, 19}, {6, 33}, {6, 21}, {8, 40}, {6, 23}, {5, 30}, {6, 20}};
  Terminal terminal(6, 20);
  terminal.spawn(kProgram, {}, {.cpus = first_cpus(1)});
  answer(terminal, " Xn=", "0\r1\r1500\r1\r-1\r");
  unsigned seed = 2016;
  for (const Size& size : sizes) {
    seed = seed * 1103515245u + 12345u;
    read_for_a_moment(terminal, 20 + int(seed >> 16) % 40);
    terminal.resize(size.rows, size.columns);
  }
  ASSERT_TRUE(terminal.wait_for([&] { return terminal.raw().find("Нажмите") != std::string::npos; },
                                4 * kTimeoutMs))
      << terminal.screen_text();
  terminal.pump(100);
  const std::vector<int> numbers = row_numbers(terminal.all_lines());
  ASSERT_FALSE(numbers.empty());
  for (size_t i = 1; i < numbers.size(); ++i)
    EXPECT_EQ(numbers[i], numbers[i - 1] + 1)
        << "row " << numbers[i] << " after " << numbers[i - 1];
  EXPECT_EQ(numbers.back(), 1500);
}

}  // namespace
