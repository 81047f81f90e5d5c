// The one place where a run is put together: the program, the tests and the
// fuzzers all start their runs here, so every run starts from the same state.
#pragma once

#include "console/runtime_error.h"
#include "device/device.h"

namespace run {

struct Setup {
  // The screen and keyboard; null: the process's own (its terminal, or the
  // absent device when standard output is not one).
  device::Device* device = nullptr;
  // Where the direct output channel (the error report) and the error
  // channels write.
  int output_handle = 1;
  int error_handle = 2;
  // How the exit sequence ends the process; null: _exit.
  console::ProcessExit process_exit = nullptr;
};

// Every module's state back to its start value: no device, no channel open,
// no error, no key pending, the driver's variables zero.
void reset();

// reset, then: the x87 control word, the standard channels, the device, the
// screen and the line reader bound to the standard channels. Moves nothing on
// the screen and reads nothing.
void prepare(const Setup& setup = {});

// prepare, then the main block through the process start and the exit
// sequence. Ends through the setup's process exit.
[[noreturn]] void start(void (*main_block)(), const Setup& setup = {});

}  // namespace run
