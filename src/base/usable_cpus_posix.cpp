/*
 * Counts the calling thread's affinity mask; a failed call or empty mask gives 1.
 */
#include <sched.h>

#include "base/usable_cpus.h"

namespace base {

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

}  // namespace base
