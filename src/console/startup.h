// The start of a run: floating-point environment, standard channels, device,
// console set-up; then the main block, then the exit sequence.
#pragma once

namespace console {

[[noreturn]] void start_program(void (*main_block)());

}  // namespace console
