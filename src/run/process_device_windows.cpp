/*
 * Hands the run's request for a device on to the windows_console module.
 */
#include "run/process_device.h"
#include "windows_console/console_device.h"

namespace run {

device::Device* open_process_device() { return windows_console::open_process_device(); }

}  // namespace run
