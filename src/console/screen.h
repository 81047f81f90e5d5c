// The screen: the window, the working position and the screen writer.
#pragma once

#include <cstdint>

#include "console/text_channel.h"

namespace console {

// Screen state; coordinates are 1-based and absolute in the screen buffer.
extern uint32_t WINDMINX;
extern uint32_t WINDMINY;
extern uint32_t WINDMAXX;
extern uint32_t WINDMAXY;
extern uint8_t TEXTATTR;
extern uint32_t CURRX;
extern uint32_t CURRY;

// Reads the window and the attribute from the device, binds the standard
// output channel to SCREENWRITE and the standard input channel to the line
// reader. Moves nothing, writes nothing.
void screen_setup();

void CLRSCR();
void GOTOXY(uint8_t column, uint8_t row);
uint16_t SCREENWRITE(TextChannel& channel);
void WRITECHAR(uint8_t c);
void WRITESTR(const uint8_t* bytes, uint32_t count);
void REMOVELINE(uint32_t row);
void GETSCREENCURSOR(uint32_t& column, uint32_t& row);
void SETSCREENCURSOR(uint32_t column, uint32_t row);

}  // namespace console
