// integral_method_pryamoug-table: the program's table for scripts and
// spreadsheets, without the dialogue: the values on the command line, the
// rows on standard output, optionally a plot.
#include "base/x87.h"
#include "table/plot_file.h"
#include "table/table_command.h"

int main(int argc, char** argv) {
  x87::set_control_word();
  table::install_signal_cleanup();
  return table::run_table_command(argc, argv, table::process_environment());
}
