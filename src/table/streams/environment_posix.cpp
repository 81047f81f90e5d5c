/*
 * Fills the environment from the process's standard streams; the width stays 0 unless standard
 * error is a terminal.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "table/streams/environment.h"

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
  // The size is read only after the call succeeds, as a failed one leaves it unset.
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace table
