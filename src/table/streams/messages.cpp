/*
 * Writes each message as one line after the command's name, and reports a memory shortage without
 * building a string.
 */
#include "table/streams/messages.h"

#include "table/streams/progress.h"
#include "table/streams/stream_write.h"

namespace table {

void Messages::say(std::string_view line) {
  standard_error_.write(std::string(kCommandName) + ": " + std::string(line) + "\n");
}

void Messages::say_cp866(std::string_view bytes) { say(text_.from_cp866(bytes)); }

int report_out_of_memory(const Environment& environment) {
  // The literal repeats kCommandName, since joining the two at run time would allocate; change
  // both together.
  static constexpr std::string_view kMessage =
      "integral_method_pryamoug-table: Runtime error 203: not enough memory\n";
  if (environment.standard_error_is_terminal)
    write_stream(environment.standard_error, Progress::kErase);
  write_stream(environment.standard_error, kMessage);
  return kOutOfMemory;
}

}  // namespace table
