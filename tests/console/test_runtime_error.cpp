// Run-time errors and the exit sequence: the report of a real process (its
// bytes, its addresses, its exit code) and, in-process, the checks, the exit
// code and the order of the flushes at the end of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/runtime_error.h"
#include "console/text_channel.h"
#include "device/device.h"

namespace console {
namespace {

// --- the report of a real process --------------------------------------------

struct ProcessRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a pseudo-terminal ends with EIO once the child is gone
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

int temporary_file() {
  char name[] = "/tmp/runtime_error_XXXXXX";
  int fd = ::mkstemp(name);
  if (fd >= 0) ::unlink(name);
  return fd;
}

std::string rewound_contents(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string text = read_all(fd);
  ::close(fd);
  return text;
}

int wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

[[noreturn]] void exec_program(const char* scenario, int out, int err) {
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  ::execl(RUNTIME_ERROR_PROGRAM, RUNTIME_ERROR_PROGRAM, scenario, static_cast<char*>(nullptr));
  ::_exit(127);
}

// Standard output and standard error into two regular files.
ProcessRun run_into_file(const char* scenario) {
  ProcessRun run;
  int out = temporary_file();
  int err = temporary_file();
  if (out < 0 || err < 0) {
    ADD_FAILURE() << "no temporary file";
    return run;
  }
  pid_t child = ::fork();
  if (child == 0) exec_program(scenario, out, err);
  run.exit_code = wait_for(child);
  run.out = rewound_contents(out);
  run.err = rewound_contents(err);
  return run;
}

// Standard output on a pseudo-terminal (a character device), in raw mode so
// that the bytes arrive as written; standard error into a file.
ProcessRun run_on_terminal(const char* scenario) {
  ProcessRun run;
  int master = -1;
  int slave = -1;
  termios modes{};
  ::cfmakeraw(&modes);
  if (::openpty(&master, &slave, nullptr, &modes, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  int err = temporary_file();
  pid_t child = ::fork();
  if (child == 0) {
    ::close(master);
    exec_program(scenario, slave, err);
  }
  ::close(slave);
  run.out = read_all(master);
  ::close(master);
  run.exit_code = wait_for(child);
  run.err = rewound_contents(err);
  return run;
}

// A report split into its lines; every line must end with 13 10 and nothing may
// follow the empty last line.
struct Report {
  std::string prefix;  // whatever the program wrote before the report
  unsigned number = 0;
  std::string error_address;
  std::vector<std::string> callers;  // the addresses of the caller lines after the first
  size_t lines = 0;
};

bool is_address(std::string_view text) {
  return text.size() == 8 && text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// "  $" and eight upper-case hexadecimal digits; "" when the line is not one.
std::string caller_address(std::string_view line) {
  if (line.substr(0, 3) != "  $" || !is_address(line.substr(3))) return "";
  return std::string(line.substr(3));
}

::testing::AssertionResult parse_report(const std::string& out, Report& report) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find("\r\n", start);
    if (end == std::string::npos)
      return ::testing::AssertionFailure() << "unterminated line in: " << out;
    lines.push_back(out.substr(start, end - start));
    start = end + 2;
  }
  for (const std::string& line : lines)
    if (line.find_first_of("\r\n") != std::string::npos)
      return ::testing::AssertionFailure() << "stray line break in: " << out;
  if (lines.size() < 3) return ::testing::AssertionFailure() << "too short: " << out;

  // "Runtime error N at $XXXXXXXX", N decimal without leading zeros or blanks.
  std::string_view first = lines[0];
  size_t head = first.find("Runtime error ");
  size_t at = first.find(" at $");
  if (head == std::string_view::npos || at == std::string_view::npos)
    return ::testing::AssertionFailure() << "first line: " << first;
  std::string_view number = first.substr(head + 14, at - head - 14);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos ||
      (number.size() > 1 && number[0] == '0') || !is_address(first.substr(at + 5)))
    return ::testing::AssertionFailure() << "first line: " << first;
  report.prefix = first.substr(0, head);
  report.number = static_cast<unsigned>(std::stoul(std::string(number)));
  report.error_address = first.substr(at + 5);

  if (caller_address(lines[1]) != report.error_address)
    return ::testing::AssertionFailure() << "second line: " << lines[1];
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    std::string address = caller_address(lines[i]);
    if (address.empty())
      return ::testing::AssertionFailure() << "caller line " << i << ": " << lines[i];
    report.callers.push_back(address);
  }
  if (!lines.back().empty())
    return ::testing::AssertionFailure() << "last line not empty: " << lines.back();
  report.lines = lines.size();
  return ::testing::AssertionSuccess();
}

// "function\nfile:line" for an address of the test program, for every level of
// inlining at it; "" without addr2line.
std::string resolve(const std::string& address) {
  std::string command = std::string("addr2line -f -C -i -e ") + RUNTIME_ERROR_PROGRAM + " 0x" +
                        address + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string text;
  char chunk[512];
  while (size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, got);
  ::pclose(pipe);
  return text;
}

bool have_addr2line() { return std::system("addr2line --version >/dev/null 2>&1") == 0; }

struct ErrorCase {
  const char* scenario;
  unsigned number;
  size_t callers;        // caller lines after the one of the error address
  const char* function;  // where the error address lies
};

// Names the case in test listings by its scenario, not by its bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.scenario; }

class ReportOfProcess : public ::testing::TestWithParam<ErrorCase> {};

// Errors in the main block give the four-line report; the overflow three calls
// down gives one caller line per frame up to the return into the process start.
TEST_P(ReportOfProcess, HasTheFixedShapeTheErrorNumberAndNothingOnStandardError) {
  const ErrorCase& expected = GetParam();
  ProcessRun run = run_into_file(expected.scenario);
  EXPECT_EQ(run.exit_code, static_cast<int>(expected.number));
  EXPECT_EQ(run.err, "");
  Report report;
  ASSERT_TRUE(parse_report(run.out, report));
  EXPECT_EQ(report.prefix, "");
  EXPECT_EQ(report.number, expected.number);
  EXPECT_EQ(report.callers.size(), expected.callers);
  EXPECT_EQ(report.lines, expected.callers + 3);
}

TEST_P(ReportOfProcess, AddressesResolveToTheDetectingFunctionAndItsCallers) {
  if (!have_addr2line()) GTEST_SKIP() << "addr2line is not installed";
  const ErrorCase& expected = GetParam();
  Report report;
  ASSERT_TRUE(parse_report(run_into_file(expected.scenario).out, report));
  std::string where = resolve(report.error_address);
  EXPECT_NE(where.find(expected.function), std::string::npos) << where;
  EXPECT_NE(where.find("runtime_error_program.cpp"), std::string::npos) << where;
  // The outermost caller line is the return into the process start.
  ASSERT_FALSE(report.callers.empty());
  where = resolve(report.callers.back());
  EXPECT_NE(where.find("run_program"), std::string::npos) << where;
  EXPECT_NE(where.find("runtime_error.cpp"), std::string::npos) << where;
}

INSTANTIATE_TEST_SUITE_P(Errors, ReportOfProcess,
                         ::testing::Values(ErrorCase{"io", 106, 1, "main_block"},
                                           ErrorCase{"range", 201, 1, "main_block"},
                                           ErrorCase{"overflow", 205, 4, "store_too_large"}),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return std::string(info.param.scenario);
                         });

TEST(ReportOfProcess, OverflowCallersAreTheFunctionsOnTheWayDown) {
  if (!have_addr2line()) GTEST_SKIP() << "addr2line is not installed";
  Report report;
  ASSERT_TRUE(parse_report(run_into_file("overflow").out, report));
  ASSERT_EQ(report.callers.size(), 4u);
  const char* callers[] = {"middle", "outer", "main_block", "run_program"};
  for (size_t i = 0; i < 4; ++i) {
    std::string where = resolve(report.callers[i]);
    EXPECT_NE(where.find(callers[i]), std::string::npos) << i << ": " << where;
  }
}

TEST(ReportOfProcess, OrderlyEndsWriteNothingAndExitWithZero) {
  for (const char* scenario : {"normal", "early"}) {
    SCOPED_TRACE(scenario);
    for (const ProcessRun& run : {run_into_file(scenario), run_on_terminal(scenario)}) {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(ReportOfProcess, StartsWhereThePreviousOutputLeftOff) {
  Report report;
  ProcessRun run = run_into_file("prefix");
  EXPECT_EQ(run.exit_code, 106);
  ASSERT_TRUE(parse_report(run.out, report));
  EXPECT_EQ(report.prefix, "abc");
  EXPECT_EQ(run.out.rfind("abcRuntime error 106 at $", 0), 0u);
}

// 300 frames deep: 256 counted frames and the line that passes the limit into
// a file, 8 and one more on a terminal.
TEST(ReportOfProcess, CallerWalkStopsAtTheLimitOfItsOutput) {
  ProcessRun file = run_into_file("deep");
  Report report;
  EXPECT_EQ(file.exit_code, 106);
  ASSERT_TRUE(parse_report(file.out, report));
  EXPECT_EQ(report.lines, 1u + 1u + 257u + 1u);

  ProcessRun terminal = run_on_terminal("deep");
  Report on_terminal;
  EXPECT_EQ(terminal.exit_code, 106);
  EXPECT_EQ(terminal.err, "");
  ASSERT_TRUE(parse_report(terminal.out, on_terminal));
  EXPECT_EQ(on_terminal.lines, 1u + 1u + 9u + 1u);
  EXPECT_EQ(on_terminal.callers,
            std::vector<std::string>(report.callers.begin(), report.callers.begin() + 9));
}

// Where the report cannot go (a pipe whose reader has gone, a file at its
// size limit) it is cut short, and the exit code is still the error's.
TEST(ReportOfProcess, ExitCodeSurvivesAnOutputThatRefusesTheReport) {
  const struct {
    const char* name;
    bool closed_pipe;
  } rows[] = {{"closed pipe", true}, {"file size limit", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int ends[2] = {-1, -1};
    int out = -1;
    if (row.closed_pipe) {
      ASSERT_EQ(::pipe(ends), 0);
      ::close(ends[0]);
      out = ends[1];
    } else {
      out = temporary_file();
    }
    int err = temporary_file();
    pid_t child = ::fork();
    if (child == 0) {
      if (!row.closed_pipe) {
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
      }
      exec_program("io", out, err);
    }
    ::close(out);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 106);
    ::close(err);
  }
}

// A non-blocking pipe that is full when the report comes: the report waits
// until the reader takes more, and arrives whole.
TEST(ReportOfProcess, WaitsForAFullNonBlockingPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int capacity = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  const std::string filler(size_t(capacity), 'x');
  ASSERT_EQ(::write(ends[1], filler.data(), filler.size()), ssize_t(filler.size()));
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
  int err = temporary_file();
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    exec_program("io", ends[1], err);
  }
  ::close(ends[1]);
  ::usleep(100 * 1000);  // the report meets the full pipe
  std::string out = read_all(ends[0]);
  ::close(ends[0]);
  EXPECT_EQ(wait_for(child), 106);
  ASSERT_GE(out.size(), filler.size());
  EXPECT_EQ(out.substr(0, filler.size()), filler);
  Report report;
  ASSERT_TRUE(parse_report(out.substr(filler.size()), report)) << out.substr(filler.size());
  EXPECT_EQ(report.number, 106u);
  ::close(err);
}

TEST(ReportOfProcess, OnATerminalAnErrorInTheMainBlockStillHasFourLines) {
  ProcessRun run = run_on_terminal("range");
  Report report;
  EXPECT_EQ(run.exit_code, 201);
  ASSERT_TRUE(parse_report(run.out, report));
  EXPECT_EQ(report.lines, 4u);
}

// --- in-process: the checks, the exit code and the exit sequence -------------

struct Unwound {
  int32_t code;
};

void unwind(int32_t code) { throw Unwound{code}; }

// What happened during the exit sequence, in order.
std::vector<std::string> events;
std::string report_bytes;

uint16_t record(TextChannel& channel, const char* name) {
  events.push_back(name);
  channel.pos = 0;
  return 0;
}
uint16_t standard_output_transfer(TextChannel& c) { return record(c, "standard output"); }
uint16_t error_output_transfer(TextChannel& c) { return record(c, "error output"); }
uint16_t standard_error_transfer(TextChannel& c) { return record(c, "standard error"); }
uint16_t direct_output_transfer(TextChannel& c) {
  report_bytes.append(reinterpret_cast<const char*>(c.buffer), static_cast<size_t>(c.pos));
  return record(c, "direct output");
}
uint16_t wrong_operation(TextChannel& c) { return record(c, "flush operation"); }

class RecordingDevice : public device::AbsentDevice {
 public:
  void restore() override {
    events.push_back("restore");
    restored_before_report = direct_output.pos == 0 && report_bytes.empty();
  }
  bool restored_before_report = false;
};

class ExitSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    report_bytes.clear();
    reset_channels();
    device::install(&device_);
    open_channel(standard_output, ChannelMode::kOutput, -1, standard_output_transfer,
                 wrong_operation);
    open_channel(error_output, ChannelMode::kOutput, -1, error_output_transfer, wrong_operation);
    open_channel(direct_output, ChannelMode::kOutput, -1, direct_output_transfer, nullptr);
    open_channel(standard_error, ChannelMode::kOutput, -1, standard_error_transfer,
                 wrong_operation);
    set_process_exit(unwind);
  }
  void TearDown() override {
    device::install(nullptr);
    reset_channels();
    reset_runtime_errors();
  }

  // Runs a block as the program's main block; the exit code it ends with.
  static int32_t run(void (*block)()) {
    reset_runtime_errors();
    set_process_exit(unwind);
    try {
      run_program(block);
    } catch (const Unwound& unwound) {
      return unwound.code;
    }
    ADD_FAILURE() << "the exit sequence returned";
    return -1;
  }

  RecordingDevice device_;
};

int32_t checked_value;
int16_t narrowed;

TEST_F(ExitSequence, RangeCheckPassesEveryCountAndRaises201Outside) {
  struct Row {
    int32_t value;
    bool passes;
  };
  for (Row row :
       {Row{-32768, true}, Row{32767, true}, Row{0, true}, Row{-1, true}, Row{32768, false},
        Row{-32769, false}, Row{40000, false}, Row{INT32_MAX, false}, Row{INT32_MIN, false}}) {
    SCOPED_TRACE(row.value);
    checked_value = row.value;
    narrowed = 0;
    report_bytes.clear();
    int32_t code = run([] {
      narrowed = range_check_count(checked_value);
      halt(7);
    });
    if (row.passes) {
      EXPECT_EQ(code, 7);
      EXPECT_EQ(narrowed, row.value);
      EXPECT_EQ(error_address, nullptr);
      EXPECT_EQ(report_bytes, "");
    } else {
      EXPECT_EQ(code, 201);
      EXPECT_EQ(error_number, 201);
      EXPECT_NE(error_address, nullptr);
      EXPECT_EQ(report_bytes.rfind("Runtime error 201 at $", 0), 0u) << report_bytes;
    }
  }
}

int32_t halt_code;

TEST_F(ExitSequence, ExitCodeIsTheLowEightBitsOfTheHaltCode) {
  struct Row {
    int32_t code;
    int32_t exit;
  };
  for (Row row : {Row{0, 0}, Row{1, 1}, Row{255, 255}, Row{256, 0}, Row{300, 44}, Row{-1, 255},
                  Row{INT32_MIN, 0}}) {
    SCOPED_TRACE(row.code);
    halt_code = row.code;
    EXPECT_EQ(run([] { halt(halt_code); }), row.exit);
    EXPECT_EQ(exit_code, row.exit);
    EXPECT_EQ(report_bytes, "") << "a halt is no error";
  }
  EXPECT_EQ(run([] {}), 0) << "the normal end";
}

TEST_F(ExitSequence, RestoresTheTerminalThenPassesEveryBufferOnInOrder) {
  struct Row {
    bool with_bytes;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {true, {"restore", "standard output", "error output", "direct output", "standard error"}},
      // Empty buffers have nothing to pass on; the screen writer runs anyway.
      {false, {"restore", "standard output"}},
  };
  for (const Row& row : rows) {
    SetUp();
    for (TextChannel* channel : {&standard_output, &error_output, &direct_output, &standard_error})
      if (row.with_bytes) append_bytes(*channel, "x");
    EXPECT_EQ(run([] { halt(0); }), 0);
    EXPECT_EQ(events, row.expected);
  }
}

TEST_F(ExitSequence, ReportIsWrittenAfterTheRestoreAndBeforeTheFlushes) {
  EXPECT_EQ(run([] {
              io_result = kInvalidNumericFormat;
              io_check();
            }),
            106);
  EXPECT_TRUE(device_.restored_before_report);
  EXPECT_EQ(events, (std::vector<std::string>{"restore", "standard output", "direct output"}));
  Report report;
  ASSERT_TRUE(parse_report(report_bytes, report));
  EXPECT_EQ(report.number, 106u);
  EXPECT_EQ(report.lines, 4u);
  EXPECT_EQ(io_result, 0);
}

// A failed operation left in the I/O result must not swallow the report of a
// different check.
TEST_F(ExitSequence, PendingIoResultDoesNotSuppressTheReport) {
  EXPECT_EQ(run([] {
              io_result = kInvalidNumericFormat;
              narrowed = range_check_count(32768);
            }),
            201);
  EXPECT_EQ(report_bytes.rfind("Runtime error 201 at $", 0), 0u) << report_bytes;
}

TEST_F(ExitSequence, FailedReportWritesLeaveTheExitCode) {
  direct_output = TextChannel{};  // closed: every write of the report fails
  EXPECT_EQ(run([] {
              io_result = kInvalidNumericFormat;
              io_check();
            }),
            106);
  EXPECT_EQ(error_number, 106);
}

uint16_t raising_transfer(TextChannel& channel) {
  record(channel, "error output");
  raise_runtime_error(kFloatingPointOverflow, nullptr, nullptr);
}

// An error raised by an operation of the exit sequence does not start it over
// nor replace the first error.
TEST_F(ExitSequence, ErrorDuringTheExitSequenceKeepsTheFirstError) {
  open_channel(error_output, ChannelMode::kOutput, -1, raising_transfer, nullptr);
  append_bytes(error_output, "x");
  EXPECT_EQ(run([] {
              io_result = kInvalidNumericFormat;
              io_check();
            }),
            106);
  EXPECT_EQ(error_number, 106);
  EXPECT_EQ(exit_code, 106);
  EXPECT_EQ(std::count(events.begin(), events.end(), "restore"), 1);
}

TEST(StandardChannels, OpenForOutputOnTheStandardHandles) {
  open_standard_channels();
  struct Row {
    const TextChannel* channel;
    int handle;
  };
  for (Row row : {Row{&direct_output, 1}, Row{&error_output, 2}, Row{&standard_error, 2}}) {
    EXPECT_EQ(row.channel->mode, ChannelMode::kOutput);
    EXPECT_EQ(row.channel->handle, row.handle);
    EXPECT_EQ(row.channel->transfer, &write_to_handle);
    EXPECT_EQ(row.channel->pos, 0);
    // Line ends pass the buffer on at once only on a character device.
    struct stat status;
    bool character_device = ::fstat(row.handle, &status) == 0 && S_ISCHR(status.st_mode);
    EXPECT_EQ(row.channel->flush != nullptr, character_device);
  }
  reset_channels();
}

}  // namespace
}  // namespace console
