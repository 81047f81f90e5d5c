/*
 * Passes the range to madvise and ignores refusal; start must be page-aligned.
 */
#include <sys/mman.h>

#include "base/huge_pages.h"

namespace base {

void advise_huge_pages(void* start, std::size_t size) { ::madvise(start, size, MADV_HUGEPAGE); }

}  // namespace base
