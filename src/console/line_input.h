// The key layer and the line reader. Keys come from the device's input
// records; whatever produced them (a console, a terminal, a script) is the
// device's business.
#pragma once

#include <cstdint>

#include "console/text_channel.h"

namespace console {

// Keyboard state, zero at start; it lives across line reads.
extern uint8_t SCANCODE;  // the pending key's code, 0 when none is pending
extern bool SPECIALKEY;   // the pending code is extended: READKEY delivers 0 first
extern bool DOINGNUMCHARS;
extern uint8_t DOINGNUMCODE;

// No key pending, no Alt code under way: the state at the start of a run.
void reset_line_input();

// Does not wait: true when a key is pending, after taking input records until
// one yields a key or none are left.
bool KEYPRESSED();
// Waits for a key: its character, or 0 and at the next call its extended
// code. When no input can ever arrive the run ends with error 100.
uint8_t READKEY();
// The extended code of a key pressed with Alt, Ctrl or Shift.
uint8_t REMAPSCANCODE(uint8_t scan_code, uint8_t control_keys, uint32_t virtual_key);

// The fill operation of the standard input channel: one edited line, at most
// 254 typed bytes followed by 13 10, with the read position at 0. Always 0.
uint16_t LINEREAD(TextChannel& channel);
// Removes the last byte of the line when the cursor stands at its end.
void BACKSPACE(TextChannel& channel);

// Binds the standard input channel to the line reader.
void bind_line_reader();

}  // namespace console
