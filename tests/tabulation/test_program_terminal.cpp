// The built program end to end on a pseudo-terminal, libvterm reading its
// screen: sessions typed as a user types them, and runs with standard output
// or standard input redirected to a file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/pty_terminal.h"

namespace {

using pty_terminal::answer;
using pty_terminal::same_modes;
using pty_terminal::Terminal;
using pty_terminal::wait_for_key_mode;

// Each test runs the built program on a fresh pseudo-terminal, types or pipes its answers, then
// checks the exit status and what reached the screen or the output file. Steps keep the order
// spawn, input, wait: output arrives asynchronously, so the screen is compared only after an
// awaited text or the program's exit.
constexpr const char* kProgram = PROGRAM_PATH;

// A file that is empty or cannot be opened gives an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process id keeps test processes running at the same time from sharing a file.
std::string temporary_path(const char* name) {
  return std::string(::testing::TempDir()) + name + std::to_string(getpid());
}

TEST(ProgramOnATerminal, AWholeSession) {
  Terminal terminal(24, 80);
  terminal.spawn(kProgram, {"an ignored argument"});
  answer(terminal, " Xn=", "0\r");
  answer(terminal, " Xk=", "1\r");
  answer(terminal, " N=", "3\r");
  answer(terminal, " a=", "1\r");
  answer(terminal, " Eps=", "1e-3\r");
  ASSERT_TRUE(terminal.wait_for_text("Нажмите ENTER")) << terminal.screen_text();
  EXPECT_EQ(terminal.row(0), "Введите следующие значения");
  EXPECT_EQ(terminal.row(1), " Xn= 0");
  EXPECT_EQ(terminal.row(5), " Eps= 1e-3");
  EXPECT_EQ(terminal.row(6), "Вычисления методом прямоугольников");
  // With Xn=0, Xk=1 and N=3 the step is (1 - 0) / (3 - 1) = 0.5, so x runs 0, 0.5, 1 on rows 7 to
  // 9.
  EXPECT_EQ(terminal.row(7), "    1:  0.00000000000000E+000 -  2.00000000000000E+000");
  // 32 characters are the row's head: 6 for the number and colon, a space, 22 for x and 3 for " -
  // ". The value of y is left unchecked.
  EXPECT_EQ(terminal.row(8).substr(0, 32), "    2:  5.00000000000000E-001 - ");
  EXPECT_EQ(terminal.row(9).substr(0, 32), "    3:  1.00000000000000E+000 - ");
  EXPECT_EQ(terminal.row(10), "Нажмите ENTER для заверешения работы программы");
  EXPECT_EQ(terminal.cursor().row, 11);
  EXPECT_EQ(terminal.cursor().col, 0);
  // The program ends only with the final Enter.
  terminal.pump(200);
  // With WNOHANG, 0 means the child is still running; had it ended, its pid would come back.
  EXPECT_EQ(waitpid(terminal.pid(), nullptr, WNOHANG), 0);
  terminal.type("\r");
  int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
  // The terminal is asked where its cursor is once, at the start, and the
  // normal flow moves it only relative to where it stands.
  const std::string& raw = terminal.raw();
  EXPECT_EQ(raw.find("\x1b[6n"), raw.rfind("\x1b[6n"));
  // The escape sequence for an absolute cursor position ends in H, and the expected texts hold no
  // Latin H, so a plain search is enough.
  EXPECT_EQ(raw.find('H'), std::string::npos) << "an absolute address";
}

TEST(ProgramOnATerminal, ReportAtTheCursorAfterABadNumber) {
  Terminal terminal(24, 80);
  terminal.spawn(kProgram, {});
  answer(terminal, " Xn=", "1,5\r");
  int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 106);
  EXPECT_EQ(terminal.row(1), " Xn= 1,5");
  // rfind with position 0 tests for a prefix; the address after the $ is left open.
  EXPECT_EQ(terminal.row(2).rfind("Runtime error 106 at $", 0), 0u) << terminal.screen_text();
  EXPECT_EQ(terminal.row(3).rfind("  $", 0), 0u);
  EXPECT_EQ(terminal.row(4).rfind("  $", 0), 0u);
  EXPECT_EQ(terminal.row(5), "");
  EXPECT_TRUE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
}

TEST(ProgramOnATerminal, OutputToAFile) {
  const std::string path = temporary_path("program-output");
  {
    Terminal terminal(24, 80);
    terminal.spawn(kProgram, {}, {.piped_input = false, .output_file = path});
    // No prompt reaches the screen here, so key mode is the sign that typing may begin.
    wait_for_key_mode(terminal);
    // Five values, then a lone Enter for the final wait.
    terminal.type("0\r1\r2\r1\r0.01\r\r");
    int status = terminal.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(terminal.screen_text().find_first_not_of("\n"), std::string::npos)
        << "nothing shows:\n"
        << terminal.screen_text();
    EXPECT_EQ(file_text(path), "");
  }
  {
    Terminal terminal(24, 80);
    terminal.spawn(kProgram, {}, {.piped_input = false, .output_file = path});
    wait_for_key_mode(terminal);
    terminal.type("abc\r");
    int status = terminal.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 106);
    std::string report = file_text(path);
    ASSERT_EQ(report.rfind("Runtime error 106 at $", 0), 0u) << report;
    // Four lines: found in the driver itself.
    EXPECT_EQ(report.size(), 30u + 2 + 11 + 2 + 11 + 2 + 2) << report;
    // The address names the driver's source for a developer.
    std::string address = report.substr(22, 8);
    // With -i the callers of inlined code are listed too, so driver.cpp is found even when the
    // address lies in something inlined into it.
    std::string command = "addr2line -i -e " + std::string(kProgram) + " 0x" + address;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string lines;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) lines += line;
    pclose(pipe);
    // popen starts a shell, so it succeeds even if addr2line cannot run; that case shows up here
    // as empty output.
    EXPECT_NE(lines.find("driver.cpp"), std::string::npos) << lines;
  }
  unlink(path.c_str());
}

TEST(ProgramOnATerminal, InputFromAFile) {
  Terminal terminal(24, 80);
  terminal.spawn(kProgram, {}, {.piped_input = true, .output_file = ""});
  // The first line ends in CR LF and the others in LF; both must end a value. The last empty line
  // answers the final wait.
  terminal.pipe_bytes("-6\r\n-4\n3\n1\n1e300\n\n");
  terminal.close_pipe();
  int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(terminal.row(1), " Xn= -6");  // the echo shows as if typed
  EXPECT_EQ(terminal.row(2), " Xk= -4");
  // The step is (-4 + 6) / (3 - 1) = 1, so the second x is -5, where the table shows a text in
  // place of y.
  EXPECT_EQ(terminal.row(8), "    2: -5.00000000000000E+000 - Точка разрыва");
  EXPECT_EQ(terminal.row(10), "Нажмите ENTER для заверешения работы программы");
}

}  // namespace
