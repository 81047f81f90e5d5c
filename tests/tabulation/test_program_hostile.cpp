// The built program where the environment is unkind: a terminal left
// non-blocking, a terminal that cannot address its cursor, a window too large
// for the memory allowed, and signals that come in a hurry.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/cpu_sets.h"
#include "support/pty_terminal.h"

namespace {

using pty_terminal::answer;
using pty_terminal::process_state;
using pty_terminal::same_modes;
using pty_terminal::Terminal;
using pty_terminal::wait_for_key_mode;

constexpr const char* kProgram = PROGRAM_PATH;

void type_session(Terminal& terminal, const std::string& rows, const std::string& eps) {
  answer(terminal, " Xn=", "0\r");
  answer(terminal, " Xk=", "1\r");
  answer(terminal, " N=", rows + "\r");
  answer(terminal, " a=", "1\r");
  answer(terminal, " Eps=", eps + "\r");
}

// The row numbers of the table rows in the scrollback and on the screen, in order.
std::vector<int> table_rows(const Terminal& terminal) {
  std::vector<std::string> lines = terminal.scrollback();
  for (int r = 0; r < 24; ++r) lines.push_back(terminal.row(r));
  std::vector<int> numbers;
  for (const std::string& line : lines) {
    if (line.size() > 6 && line[5] == ':' && line.find_first_not_of(" 0123456789") == 5)
      numbers.push_back(std::stoi(line.substr(0, 5)));
  }
  return numbers;
}

TEST(ProgramOnAHostileTerminal, NonBlockingTerminalLosesNoRow) {
  Terminal terminal(24, 80);
  terminal.spawn(kProgram, {}, {.nonblocking = true});
  type_session(terminal, "3000", "1");
  ::usleep(300 * 1000);  // the terminal takes nothing for a while: its buffer fills
  ASSERT_TRUE(terminal.wait_for_text("Нажмите ENTER")) << terminal.screen_text();
  std::vector<int> expected(3000);
  for (int i = 0; i < 3000; ++i) expected[size_t(i)] = i + 1;
  EXPECT_EQ(table_rows(terminal), expected);
  terminal.type("\r");
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProgramOnAHostileTerminal, DumbTerminalGetsNoEscapeSequence) {
  Terminal terminal(24, 80);
  terminal.spawn(kProgram, {}, {.environment = {"TERM=dumb"}});
  answer(terminal, " Xn=", "0\r");
  answer(terminal, " Xk=", "1\r");
  answer(terminal, " N=", "2\r");
  answer(terminal, " a=", "1\r");
  // Editing at a prompt: a typed character erased again.
  answer(terminal, " Eps=",
         "7\x7f"
         "1e-3\r");
  ASSERT_TRUE(terminal.wait_for_text("Нажмите ENTER")) << terminal.screen_text();
  terminal.type("\r");
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(terminal.raw().find('\x1b'), std::string::npos) << terminal.raw();
  // Line by line, in order.
  const std::vector<std::string> expected = {
      "Введите следующие значения",
      " Xn= 0",
      " Xk= 1",
      " N= 2",
      " a= 1",
      " Eps= 1e-3",
      "Вычисления методом прямоугольников",
      "    1:  0.00000000000000E+000 -  2.00000000000000E+000"};
  for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(terminal.row(int(r)), expected[r]);
  EXPECT_EQ(terminal.row(9), "Нажмите ENTER для заверешения работы программы");
}

TEST(ProgramOnAHostileTerminal, HugeWindowUnderAMemoryLimitStillRuns) {
#ifdef IMP_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit";
#endif
  Terminal terminal(24, 80);
  terminal.report_size(9999, 9999);  // a copy of it takes 100 MB
  terminal.spawn(kProgram, {}, {.memory_limit = size_t(64) << 20});
  terminal.type("0\r1\r1\r1\r1\r\r");
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
}

// A termination right after the run is continued from a stop: the modes are
// restored whenever it comes.
TEST(ProgramOnAHostileTerminal, TerminatedJustAfterAContinueRestoresTheModes) {
  for (int delay_us = 0; delay_us < 120; delay_us += 4) {
    SCOPED_TRACE(delay_us);
    Terminal terminal(24, 80);
    terminal.spawn(kProgram, {}, {.as_a_job = true});
    answer(terminal, " Xn=", "");
    wait_for_key_mode(terminal);
    const pid_t job = terminal.foreground_group();
    kill(-job, SIGTSTP);
    ASSERT_TRUE(terminal.wait_for([&] { return process_state(job) == 'T'; }));
    kill(-job, SIGCONT);
    ::usleep(useconds_t(delay_us));
    kill(-job, SIGTERM);
    const int status = terminal.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status) || WIFEXITED(status));
    EXPECT_TRUE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
  }
}

// Stop, continue and terminate a few microseconds apart while the workers
// compute a heavy table on several CPUs: every signal is handled on the
// dialogue's thread, and the modes are restored every time. A continue that
// overtakes the stop may leave the run stopped, as under any shell; it then
// goes on with the next continue and ends. IMP_STRESS_RUNS sets the number
// of runs (make stress runs four hundred).
TEST(ProgramOnAHostileTerminal, StopContinueTerminateWhileWorkersRun) {
  const std::vector<int> cpus = first_cpus(3);
  if (cpus.size() < 2) GTEST_SKIP() << "needs two CPUs";
  const char* setting = getenv("IMP_STRESS_RUNS");
  const int runs = setting != nullptr ? atoi(setting) : 24;
  for (int run = 0; run < runs; ++run) {
    const useconds_t to_continue = useconds_t(run * 37 % 201);
    const useconds_t to_terminate = useconds_t(run * 53 % 201);
    SCOPED_TRACE("run " + std::to_string(run) + ": " + std::to_string(to_continue) + " µs, " +
                 std::to_string(to_terminate) + " µs");
    Terminal terminal(24, 80);
    terminal.spawn(kProgram, {}, {.as_a_job = true, .cpus = cpus});
    answer(terminal, " Xn=", "0\r1\r30000\r1\r-1\r");
    ASSERT_TRUE(terminal.wait_for_output("   20:")) << terminal.screen_text();
    const pid_t job = terminal.foreground_group();
    kill(-job, SIGTSTP);
    ::usleep(to_continue);
    kill(-job, SIGCONT);
    ::usleep(to_terminate);
    kill(-job, SIGTERM);
    int status = terminal.wait_exit(1000);
    if (status == -1 && process_state(job) == 'T') {
      kill(-job, SIGCONT);
      status = terminal.wait_exit();
    }
    ASSERT_NE(status, -1) << "the run did not end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
  }
}

// Under TERM=dumb even a fatal signal sends nothing but characters, CR, LF
// and BS: there is no escape sequence to cancel.
TEST(ProgramOnAHostileTerminal, DumbTerminalGetsNoCancelOnASignal) {
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(number));
    Terminal terminal(24, 80);
    terminal.spawn(kProgram, {}, {.environment = {"TERM=dumb"}});
    answer(terminal, " Xn=", "0\r1\r3000\r1\r-1\r");
    ASSERT_TRUE(terminal.wait_for_output("    5:")) << terminal.screen_text();
    if (number == SIGINT) {
      terminal.type("\x03");
    } else {
      kill(terminal.pid(), number);
    }
    const int status = terminal.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), number);
    for (char byte : terminal.raw()) {
      if (uint8_t(byte) < 0x20) {
        EXPECT_TRUE(byte == '\r' || byte == '\n' || byte == '\b') << int(byte);
      }
    }
  }
}

}  // namespace
