#include <windows.h>

#include <bit>

#include "base/usable_cpus.h"

namespace base {

int usable_cpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<unsigned long long>(process));
  // Both masks are 0 when the process's threads span processor groups (more
  // than 64 CPUs): its threads may then run on every active CPU.
  const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? static_cast<int>(active) : 1;
}

}  // namespace base
