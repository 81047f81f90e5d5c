/*
 * Hands the run's request for a device on to the terminal module.
 */
#include "run/process_device.h"
#include "terminal/process_device.h"

namespace run {

device::Device* open_process_device() { return terminal::open_process_device(); }

}  // namespace run
