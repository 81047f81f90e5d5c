/*
 * Starts a run in a fixed order: the error channels open before screen_setup, whose I/O check can
 * already raise an error.
 */
#include "console/startup.h"

#include "base/x87.h"
#include "console/runtime_error.h"
#include "console/screen.h"
#include "device/device.h"
#include "terminal/terminal_device.h"

namespace console {

void start_program(void (*main_block)()) {
  x87::set_control_word();
  open_standard_channels();
  device::install(terminal::open_process_device());
  screen_setup();
  run_program(main_block);
}

}  // namespace console
