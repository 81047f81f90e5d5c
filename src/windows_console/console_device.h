// The device of a process on the Windows console: each request of the device
// is one call of the console's own cell and key functions on the process's
// standard handles. Keys from a file or a pipe come through ByteKeys.
#pragma once

#include "device/device.h"

namespace windows_console {

// The device for this process's standard handles; it lives until the process
// ends.
device::Device* open_process_device();

}  // namespace windows_console
