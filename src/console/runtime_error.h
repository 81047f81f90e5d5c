// Run-time errors and the one exit sequence that ends every run.
#pragma once

#include <cmath>
#include <cstdint>

namespace console {

enum RuntimeErrorNumber : uint16_t {
  kInputEnded = 100,
  kInvalidNumericFormat = 106,
  kRangeCheckError = 201,
  kFloatingPointOverflow = 205,
};

// Error state: no error while error_address is null.
extern uint16_t error_number;
extern const void* error_address;
extern const void* error_frame;
extern int32_t exit_code;

// Records the error and halts with its number. Never returns.
[[noreturn]] void raise_runtime_error(uint16_t number, const void* address, const void* frame);

// The I/O check after a console operation: a non-zero io_result is reset to 0
// and raised as a run-time error at the point right after the call.
void io_check();

// Narrows the typed row count to a count, or raises 201 at the caller.
int16_t range_check_count(int32_t value);

// Raises 205 at the point right after the call, in the caller's frame.
[[noreturn]] void raise_overflow_here();

// The checked store: rounds an extended value to a double, and raises 205
// when the result leaves the double range.
[[gnu::always_inline]] inline double store_real(long double value) {
  double stored = static_cast<double>(value);
  if (__builtin_expect(!std::isfinite(stored), 0)) raise_overflow_here();
  return stored;
}

// Raises 205 when an extended intermediate has left the extended range.
[[gnu::always_inline]] inline long double check_extended(long double value) {
  if (__builtin_expect(!std::isfinite(value), 0)) raise_overflow_here();
  return value;
}

// Sets the exit code to the low 8 bits of code and runs the exit sequence.
[[noreturn]] void halt(int32_t code);

// Report (when an error is set), flushes, process exit.
[[noreturn]] void exit_sequence();

// Opens the direct output channel on standard output and the two error
// channels on standard error.
void open_standard_channels();

// The process start: records the frame at which the caller walk of a report
// stops, runs the main block, then ends the run normally.
[[noreturn]] void run_program(void (*main_block)());

// How the exit sequence finally ends the process; tests replace it with one
// that unwinds back to them. It must not return.
using ProcessExit = void (*)(int32_t code);
void set_process_exit(ProcessExit process_exit);

}  // namespace console
