// The one clock of both commands: the terminal's timeouts and batches, the
// table's progress line and flushes.
#pragma once

#include <time.h>

#include <cstdint>

namespace base {

// Milliseconds of a clock that no change of the date moves.
inline int64_t monotonic_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace base
