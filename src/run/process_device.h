// The screen and keyboard of a real process, as its platform gives them: a
// terminal on Linux, the console on Windows, or the absent device where
// standard output is neither.
#pragma once

#include "device/device.h"

namespace run {

// Chooses and opens the device for this process's standard handles. The
// result lives until the process ends.
device::Device* open_process_device();

}  // namespace run
