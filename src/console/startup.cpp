#include "console/startup.h"

#include "console/device.h"
#include "console/runtime_error.h"
#include "console/screen.h"
#include "console/terminal_device.h"
#include "console/x87.h"

namespace console {

void start_program(void (*main_block)()) {
  x87::set_control_word();
  open_standard_channels();
  install_device(open_process_device());
  screen_setup();
  run_program(main_block);
}

}  // namespace console
