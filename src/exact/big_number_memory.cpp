#include "exact/big_number_memory.h"

#include <gmp.h>

#include <cstring>
#include <mutex>
#include <new>

namespace exact {

namespace {

// GMP and MPFR are C, built with unwind tables as everything on this
// platform is, so a std::bad_alloc passes through their frames; what they
// held then leaks, and the run ends.
void* allocate(size_t size) { return ::operator new(size); }

void* reallocate(void* old, size_t old_size, size_t new_size) {
  void* memory = ::operator new(new_size);
  if (old != nullptr) {
    std::memcpy(memory, old, old_size < new_size ? old_size : new_size);
    ::operator delete(old);
  }
  return memory;
}

void release(void* memory, size_t) { ::operator delete(memory); }

}  // namespace

void take_big_number_memory_from_operator_new() {
  static std::once_flag once;
  std::call_once(once, [] { mp_set_memory_functions(allocate, reallocate, release); });
}

}  // namespace exact
