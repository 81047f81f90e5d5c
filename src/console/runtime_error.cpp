// Run-time errors, the report and the exit sequence.
//
// The report's caller walk follows the chain of saved frame pointers (the
// program is built with -fno-omit-frame-pointer): at a frame pointer f, f[0]
// is the caller's frame pointer and f[1] the return address into the caller.
// The walk ends at the process start's frame, which run_program records.
#include "console/runtime_error.h"

#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

struct Frame {
  const Frame* caller;
  const void* return_address;
};

ProcessExit process_exit = nullptr;

// The frame of run_program; null until a program runs.
const Frame* start_frame = nullptr;

// Set once the exit sequence has begun; it runs once.
bool exiting = false;

bool is_character_device(int handle) {
  struct stat status;
  return ::fstat(handle, &status) == 0 && S_ISCHR(status.st_mode);
}

int first_object_bias(dl_phdr_info* info, size_t, void* bias) {
  *static_cast<uintptr_t*>(bias) = info->dlpi_addr;
  return 1;  // the main executable is listed first
}

// The main executable's load bias: 0 for a fixed-address program, so the
// report shows its link-time addresses; for a position-independent one the
// report shows file addresses. Either way addr2line resolves them.
uintptr_t load_bias() {
  uintptr_t bias = 0;
  ::dl_iterate_phdr(first_object_bias, &bias);
  return bias;
}

// "$" and eight upper-case hexadecimal digits of the address relative to the
// executable. Only the low 32 bits fit; the program's own code lies below 4 GiB
// relative to its load address.
void write_address(const void* address, uintptr_t bias) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - bias);
  char text[9] = {'$'};
  for (int i = 8; i >= 1; --i) {
    text[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  write_text(direct_output, std::string_view(text, sizeof text));
}

void write_caller_line(const void* address, uintptr_t bias) {
  write_text(direct_output, "  ");
  write_address(address, bias);
  end_of_line(direct_output);
}

uintptr_t address_of(const Frame* frame) { return reinterpret_cast<uintptr_t>(frame); }

bool plausible_frame(const Frame* frame) {
  return frame != nullptr && address_of(frame) % alignof(Frame) == 0;
}

// The callers, innermost first, from the error frame on.
void write_callers(uintptr_t bias) {
  const int32_t limit =
      is_character_device(direct_output.handle) ? kDeviceCallerLimit : kCallerLimit;
  const auto* frame = static_cast<const Frame*>(error_frame);
  int32_t counted = 0;
  while (plausible_frame(frame)) {
    if (frame->return_address == nullptr) return;
    write_caller_line(frame->return_address, bias);
    const Frame* caller = frame->caller;
    // The program's entry has been reached. A caller beyond the start frame
    // means the chain skipped it; nothing past the start is the program's.
    if (start_frame != nullptr && address_of(caller) >= address_of(start_frame)) return;
    if (++counted > limit) return;
    // The stack grows downward: a caller frame not above this one is no frame.
    if (address_of(caller) <= address_of(frame)) return;
    frame = caller;
  }
}

// Written with the ordinary write operations; the I/O result is cleared first
// and never checked, so a failed write only cuts the report short.
void write_report() {
  const uintptr_t bias = load_bias();
  io_result = 0;
  write_text(direct_output, "Runtime error ");
  write_unsigned(direct_output, error_number, 0);
  write_text(direct_output, " at ");
  write_address(error_address, bias);
  end_of_line(direct_output);
  write_caller_line(error_address, bias);
  write_callers(bias);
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
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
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
  start_frame = nullptr;
  process_exit = nullptr;
}

[[gnu::noinline]] void run_program(void (*main_block)()) {
  start_frame = static_cast<const Frame*>(__builtin_frame_address(0));
  main_block();
  exit_sequence();
}

}  // namespace console
