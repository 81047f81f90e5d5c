// The key layer and the line reader.
#pragma once

#include <cstdint>

#include "console/text_channel.h"

namespace console {

// Keyboard state, zero at start.
extern uint8_t SCANCODE;
extern bool SPECIALKEY;
extern bool DOINGNUMCHARS;
extern uint8_t DOINGNUMCODE;

bool KEYPRESSED();
uint8_t READKEY();
uint8_t REMAPSCANCODE(uint8_t scan_code, uint8_t control_keys, uint32_t virtual_key);

// The fill operation of the standard input channel: one edited line.
uint16_t LINEREAD(TextChannel& channel);
void BACKSPACE(TextChannel& channel);

// Binds the standard input channel to the line reader.
void bind_line_reader();

}  // namespace console
