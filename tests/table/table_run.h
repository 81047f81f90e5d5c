// Helpers of the table command's tests: a run in this process with its
// output in memory, the rows read back, and the interactive program's own
// table for the same values.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/code_page_866.h"
#include "console/line_input.h"
#include "console/runtime_error.h"
#include "console/screen.h"
#include "console/text_channel.h"
#include "device/device.h"
#include "run/run.h"
#include "support/memory_device.h"
#include "table/table_command.h"
#include "tabulation/driver.h"
#include "tabulation/integrand.h"

namespace table_test {

struct Run {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string file_text(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t got;
  lseek(fd, 0, SEEK_SET);
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

// The command with these arguments (after its name), standard output and
// error in memory.
inline Run run_command(const std::vector<std::string>& arguments,
                       table::Environment environment = {}) {
  std::vector<const char*> argv = {"integral_method_pryamoug-table"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  environment.standard_output = memfd_create("out", 0);
  environment.standard_error = memfd_create("err", 0);
  Run run;
  run.code = table::run_table_command(static_cast<int>(argv.size() - 1), argv.data(), environment);
  run.out = file_text(environment.standard_output);
  run.err = file_text(environment.standard_error);
  close(environment.standard_output);
  close(environment.standard_error);
  return run;
}

inline std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The lines of an output, each split into its fields.
inline std::vector<std::vector<std::string>> records(const std::string& out, char separator = ',') {
  std::vector<std::vector<std::string>> result;
  for (const std::string& line : split(out, '\n'))
    if (!line.empty()) result.push_back(split(line, separator));
  return result;
}

inline std::string utf8_from_cp866(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    char out[4];
    text.append(out, static_cast<size_t>(base::utf8_encode(base::kCodePage866[byte], out)));
  }
  return text;
}

inline std::string trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(start, end - start + 1));
}

// What the interactive program showed for one table: the exit code and its
// window's rows (code page 866 bytes, trailing blanks removed).
struct ProgramTable {
  int code = -1;
  std::vector<std::string> rows;
};

struct ProgramEnded {
  int32_t code;
};

// The program's main block on an in-memory window tall enough for every row,
// the five values typed as lines.
inline ProgramTable program_table(const std::vector<std::string>& lines, int16_t table_rows) {
  const int report_fd = memfd_create("report", 0);
  const int16_t width = 80;
  const int16_t height = static_cast<int16_t>(table_rows + 12);
  auto screen = std::make_unique<device::MemoryDevice>(
      width, height, device::CellRect{0, 0, width - 1, static_cast<int16_t>(height - 1)}, 0x07);
  for (const std::string& line : lines) {
    screen->type_text(line);
    screen->enter();
  }
  ProgramTable table;
  try {
    run::start(tabulation::main_block,
               {.device = screen.get(),
                .output_handle = report_fd,
                .process_exit = [](int32_t code) { throw ProgramEnded{code}; }});
  } catch (const ProgramEnded& end) {
    table.code = end.code;
  }
  for (int16_t r = 0; r < height; ++r) {
    std::string text = screen->window_row_text(r);
    table.rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  run::reset();
  close(report_fd);
  return table;
}

}  // namespace table_test
