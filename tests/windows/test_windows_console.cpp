// The Windows build on the Windows console, held against the Linux build on
// a terminal: each session of tests/windows/sessions is played on both, the
// Windows program under Wine in a console of its own (console_driver.exe,
// typing key records and reading the window back), the Linux program on a
// pseudo-terminal read back through libvterm; their windows, cursors, output
// files and exit codes must be the same, cell for cell. Then the Windows
// report's addresses, resolved with x86_64-w64-mingw32-addr2line.
//
// Run by tests/windows/run_windows_tests.sh (make windows-test), which gives
// the Windows build in IMP_WINDOWS_BUILD, a display for Wine's console windows
// in DISPLAY and the build's own Wine prefix in WINEPREFIX.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "windows/session_script.h"
#include "windows/wine_process.h"

namespace {

using pty_terminal::Terminal;

constexpr const char* kSessions = SESSIONS_DIR;
constexpr int kQuietMs = 500;

using wine_process::command_output;
using wine_process::read_text;
using wine_process::shell_quoted;
using wine_process::windows_build;
using wine_process::windows_path;

struct Program {
  std::string linux_path;
  std::string windows_path;
  std::vector<std::string> arguments;
};

// The Windows executable: the build's, or the one IMP_WINDOWS_PROGRAM names
// (the zip's, unpacked).
Program the_program() {
  const char* unpacked = std::getenv("IMP_WINDOWS_PROGRAM");
  return {PROGRAM_PATH,
          unpacked != nullptr ? unpacked : windows_build() + "/integral_method_pryamoug.exe",
          {}};
}

Program report_program(const char* scenario) {
  return {RUNTIME_ERROR_PROGRAM, windows_build() + "/tests/runtime_error_program.exe", {scenario}};
}

// --- the Linux build on a pseudo-terminal --------------------------------------

class TerminalSession {
 public:
  explicit TerminalSession(const Program& program) : program_(program) {}

  std::string play(const std::vector<session::Step>& steps) {
    for (const session::Step& step : steps) {
      if (!play(step)) break;
    }
    return result_;
  }

 private:
  bool fail(const std::string& why) {
    result_ += "failed: " + why + "\n";
    if (terminal_) record_screen();
    return false;
  }

  bool play(const session::Step& step) {
    switch (step.kind) {
      case session::Step::kConsole:
        terminal_ = std::make_unique<Terminal>(step.rows, step.columns);
        rows_ = step.rows;
        return true;
      case session::Step::kStart: {
        pty_terminal::SpawnOptions options;
        options.piped_input = !step.text.empty();
        if (step.output_to_file) {
          output_path_ = ::testing::TempDir() + "terminal_session_output";
          options.output_file = output_path_;
        }
        terminal_->spawn(program_.linux_path.c_str(), program_.arguments, options);
        if (options.piped_input) {
          terminal_->pipe_bytes(read_text(std::string(kSessions) + "/" + step.text));
          terminal_->close_pipe();
        } else if (!terminal_->wait_for([&] {
                     // Typed before that, the terminal itself would echo the keys.
                     return (terminal_->slave_modes().c_lflag & ECHO) == 0 || ended();
                   })) {
          return fail("the program takes no keys");
        }
        return true;
      }
      case session::Step::kWait:
        return terminal_->wait_for([&] {
          return terminal_->screen_text().find(step.text) != std::string::npos;
        }) || fail("no " + step.text + " in the window");
      case session::Step::kType:
        terminal_->type(step.text);
        return true;
      case session::Step::kKeys:
        for (const std::string& name : step.keys) {
          session::Key key;
          if (!session::key_named(name, key)) return fail("no key " + name);
          terminal_->type(key.terminal);
          // An Escape alone is the Escape key once the program's timeout for
          // a sequence (50 ms) has passed after it has read it.
          if (key.terminal == "\x1b") {
            if (!terminal_->wait_until_read()) return fail("the Escape is not read");
            terminal_->pump_for(150);
          }
        }
        return true;
      case session::Step::kResize:
        terminal_->resize(step.rows, step.columns);
        rows_ = step.rows;
        return true;
      case session::Step::kView:
        return true;
      case session::Step::kInterrupt:
        terminal_->type("\x03");
        return true;
      case session::Step::kClose:
        return fail("a terminal here has no window to close");
      case session::Step::kDump:
        if (!terminal_->wait_until_read()) return fail("the keys are not read");
        wait_until_quiet();
        record_screen();
        return true;
      case session::Step::kLook:
        record_screen();
        return true;
      case session::Step::kEnd: {
        const int status = terminal_->wait_exit(20000);
        if (status == -1) return fail("the program does not end");
        wait_until_quiet();
        record_screen();
        if (!output_path_.empty()) {
          const std::string text = session::masked_addresses(read_text(output_path_));
          for (size_t at = 0; at < text.size();) {
            const size_t line_end = text.find('\n', at);
            result_ += "output " + text.substr(at, line_end - at) + "\n";
            at = line_end == std::string::npos ? text.size() : line_end + 1;
          }
        }
        std::string actual = "status " + std::to_string(status);
        if (WIFEXITED(status)) actual = std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) actual = "interrupted";
        result_ += "end " + actual + "\n";
        return actual == step.text || fail("the program ended with " + actual);
      }
    }
    return false;
  }

  bool ended() const {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(terminal_->pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
  }

  // Until the program has written nothing for a while.
  void wait_until_quiet() {
    for (size_t seen = std::string::npos; seen != terminal_->raw().size();) {
      seen = terminal_->raw().size();
      terminal_->pump_for(kQuietMs);
    }
  }

  void record_screen() {
    result_ += "screen\n";
    for (int r = 0; r < rows_; ++r)
      result_ += "|" + session::masked_addresses(terminal_->row(r)) + "\n";
    const VTermPos cursor = terminal_->cursor();
    result_ += "cursor " + std::to_string(cursor.col) + " " + std::to_string(cursor.row) + "\n";
  }

  Program program_;
  std::unique_ptr<Terminal> terminal_;
  int rows_ = 0;
  std::string output_path_;
  std::string result_;
};

// --- the Windows build on Wine's console ------------------------------------------

std::string play_on_console(const Program& program, const std::string& script_path,
                            const std::string& name) {
  const std::string result_path = ::testing::TempDir() + "console_" + name + ".result";
  std::remove(result_path.c_str());
  std::string command =
      "wine wineconsole " + shell_quoted(windows_build() + "/tests/console_driver.exe") + " " +
      shell_quoted(windows_path(script_path)) + " " + shell_quoted(windows_path(result_path)) +
      " " + shell_quoted(windows_path(program.windows_path));
  for (const std::string& argument : program.arguments) command += " " + shell_quoted(argument);
  command_output(command + " </dev/null >/dev/null 2>&1");
  const std::string result = read_text(result_path);
  return result.empty() ? "failed: the driver wrote no result\n" : result;
}

struct SessionCase {
  const char* name;
  Program (*program)();
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class Session : public ::testing::TestWithParam<SessionCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(windows_build().empty()) << "IMP_WINDOWS_BUILD names no Windows build";
  }
};

TEST_P(Session, ShowsOnTheWindowsConsoleAsOnATerminal) {
  const std::string script_path = std::string(kSessions) + "/" + GetParam().name + ".session";
  std::string error;
  const std::vector<session::Step> steps = session::parse(read_text(script_path), error);
  ASSERT_TRUE(error.empty()) << error;
  const Program program = GetParam().program();
  const std::string on_terminal = TerminalSession(program).play(steps);
  EXPECT_EQ(on_terminal.find("failed"), std::string::npos) << on_terminal;
  const std::string on_console = play_on_console(program, script_path, GetParam().name);
  EXPECT_EQ(on_console, on_terminal);
}

const SessionCase kSessionCases[] = {
    {"dialogue_and_edits", the_program}, {"heavy_table", the_program},
    {"mixed_table", the_program},        {"early_ends", the_program},
    {"count_not_positive", the_program}, {"invalid_number", the_program},
    {"range_check", the_program},        {"overflow", the_program},
    {"long_line", the_program},          {"smaller_console", the_program},
    {"scrolled_view", the_program},      {"interrupt", the_program},
    {"input_from_file", the_program},    {"input_from_pipe", the_program},
    {"output_to_file", the_program},     {"deep_report", [] { return report_program("deep"); }},
};

INSTANTIATE_TEST_SUITE_P(Windows, Session, ::testing::ValuesIn(kSessionCases),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                           return std::string(info.param.name);
                         });

// --- the report's addresses on Windows ----------------------------------------------

// The report of runtime_error_program.exe under Wine, standard output into a
// file: its lines, and the exit code.
struct Report {
  int exit_code = -1;
  std::vector<std::string> lines;
};

Report windows_report(const char* scenario, const std::string& output) {
  Report report;
  int status = 0;
  command_output("wine " + shell_quoted(report_program(scenario).windows_path) + " " + scenario +
                     " >" + shell_quoted(output) + " 2>/dev/null </dev/null",
                 &status);
  report.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::string text = read_text(output);
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      report.lines.push_back("unterminated: " + text.substr(at));
      break;
    }
    report.lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return report;
}

// The eight hexadecimal digits after the last "$" of a line.
std::string address_of(const std::string& line) {
  const size_t dollar = line.rfind('$');
  return dollar == std::string::npos ? "" : line.substr(dollar + 1);
}

// "function file:line" at an offset the report gives, found by adding the
// image base that the executable names.
std::string resolved(const std::string& executable, const std::string& offset) {
  const std::string headers =
      command_output("x86_64-w64-mingw32-objdump -p " + shell_quoted(executable));
  const size_t at = headers.find("ImageBase");
  if (at == std::string::npos) return "no image base";
  const unsigned long long base = std::stoull(headers.substr(at + 9), nullptr, 16);
  char address[32];
  std::snprintf(address, sizeof address, "0x%llX", base + std::stoull(offset, nullptr, 16));
  return command_output("x86_64-w64-mingw32-addr2line -f -C -e " + shell_quoted(executable) + " " +
                        address);
}

TEST(WindowsReport, AddressesResolveToTheDetectingFunctionAndItsCallers) {
  ASSERT_FALSE(windows_build().empty()) << "IMP_WINDOWS_BUILD names no Windows build";
  const struct {
    const char* scenario;
    int number;
    std::vector<std::string> functions;  // the error address's, then each caller's
  } rows[] = {
      {"io", 106, {"main_block", "run_program"}},
      {"range", 201, {"main_block", "run_program"}},
      {"overflow", 205, {"store_too_large", "middle", "outer", "main_block", "run_program"}},
  };
  const std::string executable = report_program("io").windows_path;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    const Report report = windows_report(row.scenario, ::testing::TempDir() + "windows_report");
    EXPECT_EQ(report.exit_code, row.number);
    // The error line, its address again, one line a caller, the empty line.
    ASSERT_EQ(report.lines.size(), row.functions.size() + 2);
    EXPECT_EQ(report.lines[0].rfind("Runtime error " + std::to_string(row.number) + " at $", 0),
              0u);
    EXPECT_EQ(address_of(report.lines[1]), address_of(report.lines[0]));
    EXPECT_EQ(report.lines.back(), "");
    for (size_t i = 0; i < row.functions.size(); ++i) {
      const std::string where = resolved(executable, address_of(report.lines[i + 1]));
      EXPECT_NE(where.find(row.functions[i]), std::string::npos) << i << ": " << where;
      const char* file =
          i + 1 < row.functions.size() ? "runtime_error_program.cpp" : "runtime_error.cpp";
      EXPECT_NE(where.find(file), std::string::npos) << i << ": " << where;
    }
  }
}

// Into a file the walk names 256 counted frames and the one that passes the
// limit (on the console 8 and one: the deep_report session).
TEST(WindowsReport, CallerWalkStopsAtTheLimitOfAFile) {
  ASSERT_FALSE(windows_build().empty()) << "IMP_WINDOWS_BUILD names no Windows build";
  const Report report = windows_report("deep", ::testing::TempDir() + "windows_report");
  EXPECT_EQ(report.exit_code, 106);
  EXPECT_EQ(report.lines.size(), 1u + 1u + 257u + 1u);
}

}  // namespace
