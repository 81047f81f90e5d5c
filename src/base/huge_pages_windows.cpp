/*
 * Does nothing, so callers can make the request on either platform.
 */
#include "base/huge_pages.h"

namespace base {

void advise_huge_pages(void*, std::size_t) {}

}  // namespace base
