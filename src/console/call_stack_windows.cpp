// The system's own stack capture. Code built for Windows x64 describes every
// frame in the image's unwind tables, and the system walks the stack by them:
// frame pointers there need not point at the caller's saved one.
#include <windows.h>

#include "console/call_stack.h"

namespace console {

namespace {

// The code range of the process start's function; empty until a program runs.
DWORD64 start_begin = 0;
DWORD64 start_end = 0;

// Deep enough for the caller limit of a file (256 counted frames) above the
// frames of the report itself; static: the report allocates nothing.
constexpr ULONG kCaptureDepth = 1024;
void* captured[kCaptureDepth];

}  // namespace

uint32_t image_offset(const void* address) {
  const auto base = reinterpret_cast<uintptr_t>(::GetModuleHandleW(nullptr));
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - base);
}

void mark_process_start(const void*, const void* entry) {
  start_begin = start_end = 0;
  if (entry == nullptr) return;
  DWORD64 image_base = 0;
  const auto pc = reinterpret_cast<DWORD64>(entry);
  if (PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(pc, &image_base, nullptr)) {
    start_begin = image_base + function->BeginAddress;
    start_end = image_base + function->EndAddress;
  }
}

int32_t capture_callers(const void* error_address, const void*, const void** return_addresses,
                        int32_t capacity) {
  const USHORT depth = ::RtlCaptureStackBackTrace(0, kCaptureDepth, captured, nullptr);
  // The activation that detected the error is the one the error address
  // returns into; its callers follow it.
  USHORT at = 0;
  while (at < depth && captured[at] != error_address) ++at;
  int32_t count = 0;
  for (++at; at < depth && count < capacity; ++at) {
    return_addresses[count++] = captured[at];
    const auto pc = reinterpret_cast<DWORD64>(captured[at]);
    if (pc >= start_begin && pc < start_end) break;
  }
  return count;
}

}  // namespace console
