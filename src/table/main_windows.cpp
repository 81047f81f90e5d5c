// integral_method_pryamoug-table: the program's table for scripts and
// spreadsheets, without the dialogue: the values on the command line, the
// rows on standard output, optionally a plot.
//
// wmain: the command line as Windows keeps it, in UTF-16, so that a name in
// any script (Cyrillic in a console whose code page has none) reaches the
// command as typed; each argument goes on in UTF-8 (base/wide_text.h).
#include <new>
#include <string>
#include <vector>

#include "base/wide_text.h"
#include "base/x87.h"
#include "table/files/ending_signals.h"
#include "table/streams/messages.h"
#include "table/table_command.h"

int wmain(int argc, wchar_t** argv) {
  x87::set_control_word();
  table::install_signal_cleanup();
  const table::Environment environment = table::process_environment();
  std::vector<std::string> arguments;
  std::vector<const char*> pointers;
  try {
    arguments.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.push_back(base::utf8_from_utf16(argv[i]));
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    return table::report_out_of_memory(environment);
  }
  return table::run_table_command(argc, pointers.data(), environment);
}
