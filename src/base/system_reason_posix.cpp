/*
 * Words errno values with strerror; read errno before another call overwrites it.
 */
#include <cerrno>
#include <cstring>

#include "base/system_reason.h"

namespace base {

std::string system_reason(int code) { return std::strerror(code); }

int last_system_failure() { return errno; }

}  // namespace base
