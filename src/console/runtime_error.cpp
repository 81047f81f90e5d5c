// Placeholder: records errors and exits with their number; the report comes next.
#include "console/runtime_error.h"

#include <unistd.h>

#include "console/text_channel.h"

namespace console {

uint16_t error_number = 0;
const void* error_address = nullptr;
const void* error_frame = nullptr;
int32_t exit_code = 0;

namespace {
ProcessExit process_exit = [](int32_t code) { ::_exit(code); };
}

void set_process_exit(ProcessExit exit) { process_exit = exit; }

void raise_runtime_error(uint16_t number, const void* address, const void* frame) {
  error_number = number;
  error_address = address;
  error_frame = frame;
  halt(number);
}

[[gnu::noinline]] void io_check() {
  if (io_result == 0) return;
  uint16_t number = io_result;
  io_result = 0;
  raise_runtime_error(number, __builtin_return_address(0), nullptr);
}

[[gnu::noinline]] int16_t range_check_count(int32_t value) {
  if (value < -32768 || value > 32767)
    raise_runtime_error(kRangeCheckError, __builtin_return_address(0), nullptr);
  return static_cast<int16_t>(value);
}

[[gnu::noinline]] void raise_overflow_here() {
  raise_runtime_error(kFloatingPointOverflow, __builtin_return_address(0), nullptr);
}

void halt(int32_t code) {
  exit_code = code & 0xFF;
  exit_sequence();
}

void exit_sequence() {
  flush_channel(standard_output);
  process_exit(exit_code);
  ::_exit(exit_code);
}

void open_standard_channels() {}

void run_program(void (*main_block)()) {
  main_block();
  exit_sequence();
}

}  // namespace console
