#include "table/streams/environment.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "base/monotonic_clock.h"

namespace table {

Environment process_environment() {
  Environment environment;
  environment.output_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  environment.standard_error_is_terminal = ::isatty(STDERR_FILENO) == 1;
  if (environment.standard_error_is_terminal)
    environment.standard_error_columns = terminal_columns(STDERR_FILENO);
  environment.text = TerminalText::from_locale();
  return environment;
}

int terminal_columns(int fd) {
  struct winsize size;
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

int64_t now_ms(const Environment& environment) {
  return environment.clock_ms != nullptr ? environment.clock_ms() : base::monotonic_ms();
}

int standard_error_columns_now(const Environment& environment) {
  return environment.standard_error_columns_now != nullptr
             ? environment.standard_error_columns_now()
             : terminal_columns(environment.standard_error);
}

}  // namespace table
