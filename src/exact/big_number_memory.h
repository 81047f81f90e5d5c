// The memory of the exact integral's big numbers (GMP's and MPFR's), taken
// through operator new, so that a shortage is a std::bad_alloc like any
// other: the rows formed so far, then exit code 203. GMP's own allocator
// would print a line and abort the process.
#pragma once

namespace exact {

// Once, before the first big number; safe from any thread.
void take_big_number_memory_from_operator_new();

}  // namespace exact
