// The CPUs this process may run on, as the system's affinity mask gives them.
#pragma once

namespace base {

// At least 1.
int usable_cpus();

}  // namespace base
