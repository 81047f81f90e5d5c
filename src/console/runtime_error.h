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

// Error state: no error while error_address is null. error_frame is the frame
// pointer of the activation that detected the error; the report walks its
// callers from there (see call_stack.h).
extern uint16_t error_number;
extern const void* error_address;
extern const void* error_frame;
extern int32_t exit_code;

// Records the error and halts with its number. Never returns.
[[noreturn]] void raise_runtime_error(uint16_t number, const void* address, const void* frame);

// Raises run-time error number at the point right after the call of the
// function this is written in, in that function's caller's frame. A macro,
// since the return address and the frame must be those of the function that
// detects the error, which must not be inlined.
#define CONSOLE_RAISE_AT_CALLER(number)                                 \
  ::console::raise_runtime_error((number), __builtin_return_address(0), \
                                 *static_cast<void* const*>(__builtin_frame_address(0)))

// The I/O check after a console operation: a non-zero io_result is reset to 0
// and raised as a run-time error at the point right after the call, in the
// caller's frame.
void io_check();

// Narrows the typed row count to a count, or raises 201 at the point right
// after the call, in the caller's frame.
int16_t range_check_count(int32_t value);

// Raises 205 at the point right after the call, in the caller's frame. It does
// not return, but is deliberately not declared noreturn: the caller then keeps
// code after the call, so the recorded address lies inside the function that
// did the store instead of at the start of whatever the linker put next.
void raise_overflow_here();

// While an OverflowUnwinds lives on a thread, an overflow on that thread
// throws FloatingPointOverflow instead of ending the run: a computation done
// ahead on a worker is abandoned, and the driver meets the overflow itself.
struct FloatingPointOverflow {};
class OverflowUnwinds {
 public:
  OverflowUnwinds();
  ~OverflowUnwinds();
  OverflowUnwinds(const OverflowUnwinds&) = delete;
  OverflowUnwinds& operator=(const OverflowUnwinds&) = delete;
};

// The checked store: rounds an extended value to a double, and raises 205
// when the result leaves the double range.
[[gnu::always_inline]] inline double store_real(long double value) {
  double stored = static_cast<double>(value);
  if (__builtin_expect(!std::isfinite(stored), 0)) raise_overflow_here();
  return stored;
}

// Sets the exit code to the low 8 bits of code and runs the exit sequence.
[[noreturn]] void halt(int32_t code);

// Terminal modes back, the report (when an error is set), the flushes of the
// output channels, process exit with exit_code.
[[noreturn]] void exit_sequence();

// Opens the direct output channel on standard output and the two error
// channels on standard error (or on the handles given). On a character device
// every line end passes the buffer on at once; elsewhere it goes out when full
// and at the end of the run.
void open_standard_channels(int output_handle = 1, int error_handle = 2);

// No error, exit code 0, the exit sequence not yet run, the default process
// exit: the state of a run that has not started.
void reset_runtime_errors();

// The process start: records its own frame as the one at which the caller walk
// of a report stops, runs the main block, then ends the run normally (exit
// code 0 unless the block halted). The run's state must have been set up
// first (see run/run.h). An error detected in the main block itself
// thus reports exactly one caller: the return into run_program.
[[noreturn]] void run_program(void (*main_block)());

// How the exit sequence finally ends the process; tests replace it with one
// that unwinds back to them (by throwing). If it returns, the process ends
// with _exit anyway. nullptr restores the default, _exit.
using ProcessExit = void (*)(int32_t code);
void set_process_exit(ProcessExit process_exit);

}  // namespace console
