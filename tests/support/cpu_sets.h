// CPU sets for the tests that compare a table on one CPU with all of them.
#pragma once

#include <sched.h>

#include <vector>

// The first CPU of the set alone.
inline cpu_set_t first_cpu_of(const cpu_set_t& all) {
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  return one;
}

// The first count CPUs this process may run on (fewer when it has fewer).
inline std::vector<int> first_cpus(int count) {
  cpu_set_t all;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof all, &all) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && int(cpus.size()) < count; ++cpu)
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  return cpus;
}
