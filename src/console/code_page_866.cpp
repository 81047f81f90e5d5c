// The code page table is header-only; this unit keeps it compiled on its own.
#include "console/code_page_866.h"
