// The chain of saved frame pointers (the program is built with
// -fno-omit-frame-pointer): at a frame pointer f, f[0] is the caller's frame
// pointer and f[1] the return address into the caller.
#include <link.h>

#include "console/call_stack.h"

namespace console {

namespace {

struct Frame {
  const Frame* caller;
  const void* return_address;
};

// The frame of the process start; null until a program runs.
const Frame* start_frame = nullptr;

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

uintptr_t address_of(const Frame* frame) { return reinterpret_cast<uintptr_t>(frame); }

bool plausible_frame(const Frame* frame) {
  return frame != nullptr && address_of(frame) % alignof(Frame) == 0;
}

}  // namespace

// Only the low 32 bits fit; the program's own code lies below 4 GiB relative
// to its load address.
uint32_t image_offset(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - load_bias());
}

void mark_process_start(const void* frame, const void*) {
  start_frame = static_cast<const Frame*>(frame);
}

int32_t capture_callers(const void*, const void* error_frame, const void** return_addresses,
                        int32_t capacity) {
  const auto* frame = static_cast<const Frame*>(error_frame);
  int32_t count = 0;
  while (count < capacity && plausible_frame(frame)) {
    if (frame->return_address == nullptr) break;
    return_addresses[count++] = frame->return_address;
    const Frame* caller = frame->caller;
    // The program's entry has been reached. A caller beyond the start frame
    // means the chain skipped it; nothing past the start is the program's.
    if (start_frame != nullptr && address_of(caller) >= address_of(start_frame)) break;
    // The stack grows downward: a caller frame not above this one is no frame.
    if (address_of(caller) <= address_of(frame)) break;
    frame = caller;
  }
  return count;
}

}  // namespace console
