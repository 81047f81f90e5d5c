// integral_method_pryamoug-table: the program's table for scripts and
// spreadsheets, without the dialogue: the values on the command line, the
// rows on standard output, optionally a plot.
#include <fcntl.h>

#include "base/x87.h"
#include "table/files/ending_signals.h"
#include "table/table_command.h"

namespace {

// A standard descriptor that is closed is taken by /dev/null, opened for
// reading only: the plot's file can then never become standard output, and
// rows written to a closed standard output fail as they should.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    if (::open("/dev/null", O_RDONLY) != fd) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_descriptors();
  x87::set_control_word();
  table::install_signal_cleanup();
  return table::run_table_command(argc, argv, table::process_environment());
}
