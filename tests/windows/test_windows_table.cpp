// The Windows build of the table command held against the Linux build. Each
// case of the table below runs on both, in a folder of its own, the Windows
// one under Wine with its standard streams in files: standard output,
// standard error, the exit code and every file the case writes must be the
// same, byte for byte (LF line ends included). Then on Wine's console, with
// console_driver.exe: the progress line, cut to the console's width and
// erased at the end, and Ctrl-C or a closed window while the plots are
// written.
//
// Run by tests/windows/run_windows_tests.sh (make windows-test), which gives
// the Windows build in IMP_WINDOWS_BUILD (or the unpacked zip's command in
// IMP_WINDOWS_TABLE), a display in DISPLAY and a Wine prefix in WINEPREFIX.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "windows/wine_process.h"

namespace {

using wine_process::command_output;
using wine_process::read_text;
using wine_process::shell_quoted;
using wine_process::windows_build;
using wine_process::windows_path;

std::string windows_table() {
  const char* unpacked = std::getenv("IMP_WINDOWS_TABLE");
  return unpacked != nullptr ? unpacked : windows_build() + "/integral_method_pryamoug-table.exe";
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every file of a folder, by name.
std::map<std::string, std::string> files_of(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") files[name] = read_text(folder + "/" + name);
    }
    ::closedir(dir);
  }
  return files;
}

// What a run leaves: its streams, its exit code, the files it wrote.
struct Ran {
  std::string out, err;
  int code = -1;
  std::map<std::string, std::string> files;
};

// argv run in FOLDER/files, its standard output and error into FOLDER's
// files stdout and stderr, nothing on standard input.
Ran run(const std::vector<std::string>& argv, const std::string& folder) {
  ::mkdir(folder.c_str(), 0755);
  const std::string files = folder + "/files";
  ::mkdir(files.c_str(), 0755);
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open((folder + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((folder + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(files.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::unsetenv("DISPLAY");  // a console program with its streams in files opens no window
    std::vector<char*> pointers;
    for (const std::string& argument : argv)
      pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    ::execvp(pointers[0], pointers.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  Ran result;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_text(folder + "/stdout");
  result.err = read_text(folder + "/stderr");
  result.files = files_of(files);
  return result;
}

std::vector<std::string> linux_command(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {TABLE_COMMAND};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

std::vector<std::string> windows_command(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"wine", windows_table()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

// Each line of standard error up to its system reason: the words after the
// last ": " are the system's own, strerror's or Windows'.
std::string without_reasons(const std::string& text) {
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.rfind(": ");
    kept += (colon == std::string::npos ? line : line.substr(0, colon + 2) + "…") + "\n";
    at = end + 1;
  }
  return kept;
}

struct OutputCase {
  const char* name;
  std::vector<std::string> arguments;
  bool system_reason = false;  // standard error ends in the system's own words
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class WindowsTable : public ::testing::TestWithParam<OutputCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(windows_build().empty()) << "IMP_WINDOWS_BUILD names no Windows build";
  }
};

TEST_P(WindowsTable, WritesWhatTheLinuxBuildWrites) {
  const OutputCase& c = GetParam();
  const std::string folder = ::testing::TempDir() + "windows_table_" + c.name;
  std::system(("rm -rf " + shell_quoted(folder)).c_str());
  ::mkdir(folder.c_str(), 0755);
  const Ran on_linux = run(linux_command(c.arguments), folder + "/linux");
  const Ran on_windows = run(windows_command(c.arguments), folder + "/windows");
  EXPECT_EQ(on_windows.code, on_linux.code);
  EXPECT_EQ(on_windows.out, on_linux.out);
  if (c.system_reason) {
    EXPECT_EQ(without_reasons(on_windows.err), without_reasons(on_linux.err));
    EXPECT_NE(on_windows.err, on_linux.err) << "no reason of Windows' own";
  } else {
    EXPECT_EQ(on_windows.err, on_linux.err);
  }
  EXPECT_EQ(on_windows.files, on_linux.files);
  EXPECT_EQ(on_linux.out.find('\r'), std::string::npos);
}

const OutputCase kOutputCases[] = {
    {"csv", {"0", "1", "5", "1", "0.001"}},
    {"tsv", {"0", "1", "5", "1", "0.001", "--tsv"}},
    {"exact_digits", {"-3", "3", "121", "-1", "1e-6", "--digits", "exact"}},
    // Long enough for a progress line, which a file on standard error never gets.
    {"long_table", {"0", "1", "32767", "1", "1e-9"}},
    {"plot", {"-7", "3", "401", "1", "1e-6", "--digits", "exact", "--plot", "curve.svg"}},
    {"plot_on_standard_output", {"1", "2", "3", "1", "1e-3", "--plot", "-"}},
    {"log_y", {"0", "700", "701", "1", "1e-9", "--tsv", "--plot", "growth.svg", "--log-y"}},
    {"reference", {"-3", "3", "121", "-1", "1e-6", "--reference", "--digits", "exact", "--tsv"}},
    {"both_plots",
     {"-3", "3", "121", "-1", "1e-6", "--reference", "--plot", "y.svg", "--plot-error",
      "error.svg"}},
    {"poles",
     {"-10", "10", "201", "1", "1e-4", "--reference", "--plot", "poles.svg", "--plot-error",
      "error.svg"}},
    {"rows_at_the_ceiling",
     {"0", "10", "300", "1", "-1", "--reference", "--plot", "heavy.svg", "--plot-error",
      "error.svg"}},
    {"one_spot",
     {"-5", "-5", "1", "1", "1e-6", "--reference", "--plot", "p.svg", "--plot-error", "e.svg"}},
    {"subnormal_abscissas", {"1e-320", "1e-319", "3", "1", "1e-3", "--reference"}},
    {"error_plot_on_standard_output",
     {"1", "2", "3", "1", "1e-3", "--reference", "--plot-error", "-"}},
    {"overflow_mid_table", {"709", "711", "3", "0", "1", "--plot", "p.svg"}},
    {"overflow_of_the_step", {"-1.7e308", "1.7e308", "2", "1", "1"}},
    {"not_a_number", {"x", "1", "5", "1", "0.001"}},
    {"cyrillic_argument", {"Хn", "1", "5", "1", "0.001"}},
    {"control_bytes_shown_escaped", {"1\x1b[31m", "1", "5", "1", "0.001"}},
    {"reversed_interval", {"1", "0", "5", "1", "0.001"}},
    {"no_rows", {"0", "1", "0", "1", "0.001"}},
    {"count_out_of_range", {"0", "1", "40000", "1", "0.001"}},
    {"a_beyond_a_double", {"0", "1", "5", "1e400", "0.001"}},
    {"unknown_option", {"0", "1", "5", "1", "0.001", "--bogus"}},
    {"four_values", {"0", "1", "5", "1"}},
    {"error_plot_without_reference", {"0", "1", "5", "1", "0.001", "--plot-error", "e.svg"}},
    {"one_file_twice",
     {"0", "1", "5", "1", "0.001", "--reference", "--plot", "a.svg", "--plot-error", "./a.svg"}},
    {"both_on_standard_output",
     {"0", "1", "5", "1", "0.001", "--reference", "--plot", "-", "--plot-error", "-"}},
    {"a_folder_as_plot", {"0", "1", "5", "1", "0.001", "--plot", "."}},
    {"a_missing_folder", {"0", "1", "5", "1", "0.001", "--plot", "no/such/folder/p.svg"}, true},
    {"help", {"--help"}},
    {"version", {"--version"}},
    {"convergence", {"--convergence", "0.5", "1", "1e-3"}},
    {"convergence_exact", {"--convergence", "0.1", "1", "1e-9", "--tsv", "--digits", "exact"}},
    {"convergence_discontinuity", {"--convergence", "-2", "1", "1e-9"}},
    {"convergence_overflow", {"--convergence", "800", "1", "1e-6"}},
    {"convergence_with_a_plot", {"--convergence", "1", "2", "3", "--plot", "p.svg"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WindowsTable, ::testing::ValuesIn(kOutputCases),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                           return std::string(info.param.name);
                         });

// --- on Wine's console -----------------------------------------------------------

// What console_driver.exe recorded: each window it recorded, the output
// file's lines, the exit code.
struct Played {
  std::vector<std::vector<std::string>> screens;
  std::vector<std::string> output;
  std::string end;
  std::string failure;
};

// A session (tests/windows/session_script.h) of the table command on Wine's
// console, one CPU its own so that a long table takes its time on any
// machine.
Played play(const std::string& name, const std::string& script,
            const std::vector<std::string>& arguments) {
  const std::string script_path = ::testing::TempDir() + "table_" + name + ".session";
  const std::string result_path = ::testing::TempDir() + "table_" + name + ".result";
  write_text(script_path, script);
  std::remove(result_path.c_str());
  std::string command = "taskset -c 0 wine wineconsole " +
                        shell_quoted(windows_build() + "/tests/console_driver.exe") + " " +
                        shell_quoted(windows_path(script_path)) + " " +
                        shell_quoted(windows_path(result_path)) + " " +
                        shell_quoted(windows_path(windows_table()));
  for (const std::string& argument : arguments) command += " " + shell_quoted(argument);
  command_output(command + " </dev/null >/dev/null 2>&1");
  Played played;
  const std::string result = read_text(result_path);
  if (result.empty()) played.failure = "the driver wrote no result";
  for (size_t at = 0; at < result.size();) {
    size_t end = result.find('\n', at);
    if (end == std::string::npos) end = result.size();
    const std::string line = result.substr(at, end - at);
    at = end + 1;
    if (line == "screen") {
      played.screens.emplace_back();
    } else if (line.starts_with("|") && !played.screens.empty()) {
      played.screens.back().push_back(line.substr(1));
    } else if (line.starts_with("output ")) {
      played.output.push_back(line.substr(7));
    } else if (line.starts_with("end ")) {
      played.end = line.substr(4);
    } else if (line == "closed") {
      played.end = line;
    } else if (line.starts_with("failed") || line.starts_with("console changed")) {
      played.failure += line + "\n";
    }
  }
  return played;
}

// The rows of a window that show anything.
std::vector<std::string> shown(const std::vector<std::string>& screen) {
  std::vector<std::string> rows;
  for (const std::string& row : screen)
    if (!row.empty()) rows.push_back(row);
  return rows;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class WindowsTableConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(windows_build().empty()) << "IMP_WINDOWS_BUILD names no Windows build";
  }
};

// A console on standard error shows the progress line, one column short of
// the window's width, however wide the window is as the table goes on; the
// line is erased at the end. Standard output in a file takes the rows
// alone, as the Linux build writes them.
TEST_F(WindowsTableConsole, TheProgressLineFitsTheWindowAndGoesAtTheEnd) {
  const std::vector<std::string> arguments = {"0", "10", "32767", "1", "-1", "--reference"};
  const Played played = play("progress",
                             "console 30 10\n"
                             "start > output\n"
                             "wait rows \n"
                             "look\n"
                             "resize 60 10\n"
                             "wait  left\n"
                             "look\n"
                             "end 0\n",
                             arguments);
  ASSERT_EQ(played.failure, "");
  ASSERT_EQ(played.screens.size(), 3u);
  const size_t widths[] = {30, 60};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(widths[i]);
    const std::vector<std::string> rows = shown(played.screens[i]);
    ASSERT_EQ(rows.size(), 1u) << "a line that wrapped leaves a second row";
    EXPECT_TRUE(rows[0].starts_with("rows ")) << rows[0];
    EXPECT_LE(rows[0].size(), widths[i] - 1) << rows[0];
  }
  EXPECT_NE(shown(played.screens[1])[0].find(" left"), std::string::npos);
  EXPECT_EQ(shown(played.screens[2]), std::vector<std::string>{}) << "the line stays";
  EXPECT_EQ(played.end, "0");
  const Ran on_linux = run(linux_command(arguments), ::testing::TempDir() + "progress_linux");
  EXPECT_TRUE(played.output == lines_of(on_linux.out)) << "the rows differ from Linux's";
}

// Ctrl-C, or the console's window closed, while the plots are made: the
// command ends as the console ends any program, with the progress line
// erased, the old plot as it was and nothing of the new one, no temporary
// file beside them.
TEST_F(WindowsTableConsole, AnEndFromTheConsoleLeavesTheFilesAsTheyWere) {
  const struct {
    const char* name;
    const char* steps;
    const char* end;
  } rows[] = {
      {"ctrl_c", "interrupt\nend interrupted\n", "interrupted"},
      {"closed_window", "close\n", "closed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = ::testing::TempDir() + "ended_plots_" + row.name;
    std::system(("rm -rf " + shell_quoted(folder)).c_str());
    ::mkdir(folder.c_str(), 0755);
    write_text(folder + "/old.svg", "old");
    const Played played = play(
        row.name, std::string("console 60 10\nstart > output\nwait rows \n") + row.steps,
        {"0", "10", "32767", "1", "-1", "--reference", "--plot", windows_path(folder + "/old.svg"),
         "--plot-error", windows_path(folder + "/new.svg")});
    ASSERT_EQ(played.failure, "");
    EXPECT_EQ(played.end, row.end);
    if (played.end == "interrupted") {
      ASSERT_FALSE(played.screens.empty());
      EXPECT_EQ(shown(played.screens.back()), std::vector<std::string>{}) << "the line stays";
    }
    // A closed window's processes may take a moment to end.
    std::map<std::string, std::string> left;
    for (int i = 0; i < 200; ++i) {
      left = files_of(folder);
      if (left.size() == 1) break;
      ::usleep(50000);
    }
    EXPECT_EQ(left, (std::map<std::string, std::string>{{"old.svg", "old"}}));
  }
}

}  // namespace
