// A console on standard error shows the progress line when it tells where
// its cursor is (the line is erased through it, streams/stream_write.h);
// its width is the width of its window, the part the user sees.
#include "table/streams/console_windows.h"
#include "table/streams/environment.h"

namespace table {

Environment process_environment() {
  Environment environment;
  environment.output_is_terminal = is_console(handle_of(environment.standard_output));
  environment.standard_error_is_terminal = is_console(handle_of(environment.standard_error));
  if (environment.standard_error_is_terminal)
    environment.standard_error_columns = terminal_columns(environment.standard_error);
  environment.text = TerminalText::from_locale();
  return environment;
}

int terminal_columns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(handle_of(fd), &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace table
