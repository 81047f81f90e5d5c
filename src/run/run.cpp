/*
 * Puts a run together in a fixed order: reset clears the state that earlier runs left, prepare
 * sets up channels, device, screen and line reader, and start then hands the main block to the
 * console's program runner.
 */
#include "run/run.h"

#include "base/x87.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "console/text_channel.h"
#include "run/process_device.h"
#include "tabulation/driver.h"

namespace run {

void reset() {
  device::install(nullptr);
  console::reset_channels();
  console::reset_runtime_errors();
  console::reset_line_input();
  tabulation::reset_driver();
}

void prepare(const Setup& setup) {
  reset();
  x87::set_control_word();
  console::set_process_exit(setup.process_exit);
  console::open_standard_channels(setup.output_handle, setup.error_handle);
  // The process's own device is opened only when the setup brings none.
  device::install(setup.device != nullptr ? setup.device : open_process_device());
  console::screen_setup();
  console::bind_line_reader();
}

void start(void (*main_block)(), const Setup& setup) {
  prepare(setup);
  console::run_program(main_block);
}

}  // namespace run
