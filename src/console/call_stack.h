// The code addresses of the run-time error report, as this platform finds
// them: offsets into the program's image, and the chain of callers from the
// activation that detected an error up to the process start.
#pragma once

#include <cstdint>

namespace console {

// An address as an offset from the load address of the program's image. On
// Linux it is the address that addr2line resolves; on Windows addr2line takes
// it after the image base that the file names is added (objdump -p).
uint32_t image_offset(const void* address);

// Marks the activation of the process start, at which every chain ends: its
// own frame and its own entry (null, null: no program runs).
void mark_process_start(const void* frame, const void* entry);

// The return addresses into the callers of the activation that detected an
// error, innermost first: error_address is the point in that activation right
// after the check, error_frame its frame pointer (where frames chain through
// saved frame pointers; Windows x64 keeps no such chain and unwinds its stack
// itself instead). The chain ends with the return into the process start, or
// earlier where it breaks off; at most capacity addresses are stored. Returns
// their number.
int32_t capture_callers(const void* error_address, const void* error_frame,
                        const void** return_addresses, int32_t capacity);

}  // namespace console
