// Huge pages for a large table in static storage, where the system gives them
// on request: the table's page faults drop from one per 4 KiB to one per
// huge page.
#pragma once

#include <cstddef>

namespace base {

// The alignment that lets huge pages back such a table whole: 2 MiB on Linux.
// The build gives the platform's own; Windows gives large pages only to a
// privileged process, and its object format aligns no further than 8 KiB,
// so there it is one ordinary page.
inline constexpr std::size_t kHugePageAlignment = IMP_HUGE_PAGE_ALIGNMENT;

// Asks for huge pages under [start, start + size); where the system has no
// such request, or refuses it, nothing changes.
void advise_huge_pages(void* start, std::size_t size);

}  // namespace base
