/*
 * Takes the clock and the terminal's width from the environment's function pointers where they are
 * set, and from the system where they are null.
 */
#include "table/streams/environment.h"

#include "base/monotonic_clock.h"

namespace table {

int64_t now_ms(const Environment& environment) {
  return environment.clock_ms != nullptr ? environment.clock_ms() : base::monotonic_ms();
}

int standard_error_columns_now(const Environment& environment) {
  return environment.standard_error_columns_now != nullptr
             ? environment.standard_error_columns_now()
             : terminal_columns(environment.standard_error);
}

}  // namespace table
