// Run-time errors, the report and the exit sequence. The report's addresses
// and its chain of callers come from the platform (call_stack.h): the chain
// ends at the process start, which run_program marks.
#include "console/runtime_error.h"

#include <unistd.h>

#include "console/call_stack.h"
#include "console/output_handles.h"
#include "console/real_format.h"
#include "console/text_channel.h"
#include "device/device.h"

namespace console {

uint16_t error_number = 0;
const void* error_address = nullptr;
const void* error_frame = nullptr;
int32_t exit_code = 0;

namespace {

constexpr int32_t kDeviceCallerLimit = 8;
constexpr int32_t kCallerLimit = 256;

ProcessExit process_exit = nullptr;

// Set once the exit sequence has begun; it runs once.
bool exiting = false;

// "$" and eight upper-case hexadecimal digits of the address relative to the
// program's image.
void write_address(const void* address) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  uint32_t value = image_offset(address);
  char text[9] = {'$'};
  for (int i = 8; i >= 1; --i) {
    text[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  write_text(direct_output, std::string_view(text, sizeof text));
}

void write_caller_line(const void* address) {
  write_text(direct_output, "  ");
  write_address(address);
  end_of_line(direct_output);
}

// The callers, innermost first, from the error frame on: each frame is
// counted once its line is written, and the walk stops once the count passes
// the limit of the report's output.
void write_callers() {
  static const void* callers[kCallerLimit + 1];
  const int32_t limit =
      is_character_device(direct_output.handle) ? kDeviceCallerLimit : kCallerLimit;
  const int32_t count = capture_callers(error_address, error_frame, callers, limit + 1);
  for (int32_t i = 0; i < count; ++i) write_caller_line(callers[i]);
}

// Written with the ordinary write operations; the I/O result is cleared first
// and never checked, so a failed write only cuts the report short.
void write_report() {
  io_result = 0;
  write_text(direct_output, "Runtime error ");
  write_unsigned(direct_output, error_number, 0);
  write_text(direct_output, " at ");
  write_address(error_address);
  end_of_line(direct_output);
  write_caller_line(error_address);
  write_callers();
  end_of_line(direct_output);
}

// At the end of the run the buffered bytes really go out: the transfer
// operation takes them. The screen writer (the standard output channel's
// transfer) runs even on an empty buffer. Failures are ignored here.
void pass_on(TextChannel& channel, bool even_when_empty) {
  if (channel.mode != ChannelMode::kOutput || channel.transfer == nullptr) return;
  if (channel.pos == 0 && !even_when_empty) return;
  channel.transfer(channel);
}

void open_output_on(TextChannel& channel, int handle) {
  open_channel(channel, ChannelMode::kOutput, handle, write_to_handle,
               is_character_device(handle) ? write_to_handle : nullptr);
}

}  // namespace

void set_process_exit(ProcessExit exit) { process_exit = exit; }

// An error raised while the exit sequence runs (a transfer operation that
// fails badly) leaves the first error, its exit code and its report standing.
void raise_runtime_error(uint16_t number, const void* address, const void* frame) {
  if (!exiting) {
    error_number = number;
    error_address = address;
    error_frame = frame;
  }
  halt(number);
}

// The three checks below capture the point right after their call and the
// caller's frame pointer, which their own frame saved at entry.

[[gnu::noinline]] void io_check() {
  if (io_result == 0) return;
  uint16_t number = io_result;
  io_result = 0;
  CONSOLE_RAISE_AT_CALLER(number);
}

[[gnu::noinline]] int16_t range_check_count(int32_t value) {
  if (value < -32768 || value > 32767) CONSOLE_RAISE_AT_CALLER(kRangeCheckError);
  return static_cast<int16_t>(value);
}

namespace {
thread_local int overflow_unwinds = 0;
}

OverflowUnwinds::OverflowUnwinds() { ++overflow_unwinds; }
OverflowUnwinds::~OverflowUnwinds() { --overflow_unwinds; }

[[gnu::noinline, gnu::cold]] void raise_overflow_here() {
  if (overflow_unwinds > 0) throw FloatingPointOverflow{};
  CONSOLE_RAISE_AT_CALLER(kFloatingPointOverflow);
}

void halt(int32_t code) {
  if (!exiting) exit_code = code & 0xFF;
  exit_sequence();
}

void exit_sequence() {
  if (!exiting) {
    exiting = true;
    // A reader that has gone or a file at its size limit cuts the report
    // short; neither may end the process with a signal and lose the exit code.
    writes_fail_without_signals();
    // The report is ordinary text: the terminal has to be in its own modes again.
    device::current().restore();
    if (error_address != nullptr) write_report();
    pass_on(standard_output, true);
    pass_on(error_output, false);
    pass_on(direct_output, false);
    pass_on(standard_error, false);
  }
  if (process_exit != nullptr) process_exit(exit_code);
  ::_exit(exit_code);
}

void open_standard_channels(int output_handle, int error_handle) {
  open_output_on(direct_output, output_handle);
  open_output_on(error_output, error_handle);
  open_output_on(standard_error, error_handle);
}

void reset_runtime_errors() {
  error_number = 0;
  error_address = nullptr;
  error_frame = nullptr;
  exit_code = 0;
  exiting = false;
  mark_process_start(nullptr, nullptr);
  process_exit = nullptr;
}

[[gnu::noinline]] void run_program(void (*main_block)()) {
  mark_process_start(__builtin_frame_address(0), reinterpret_cast<const void*>(&run_program));
  main_block();
  exit_sequence();
}

}  // namespace console
