// The devices of a real process: a terminal, or the absent device when
// standard output is not one; keys from a terminal or bytes from a pipe.
#pragma once

#include "device/device.h"

namespace terminal {

// Chooses and opens the device for this process's standard handles. The
// result lives until the process ends.
device::Device* open_process_device();

}  // namespace terminal
