// Why the system refused: the text both commands put after a failure's own
// words, as the system says it (strerror on Linux; on Windows the system's
// message for the error, in English where it has English, else in the
// user's language).
#pragma once

#include <string>

namespace base {

// The reason for a failure code: an errno value on Linux, a system error
// code (GetLastError) on Windows. Without its closing period and line end.
std::string system_reason(int code);

// The code of the last failure of the calling thread: errno, or GetLastError.
int last_system_failure();

}  // namespace base
