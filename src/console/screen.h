// The screen: the window, the working position and the screen writer. The
// program writes straight into the device's cells with its own wrap and
// scroll rules and interprets the control bytes 7, 8, 10 and 13 itself.
#pragma once

#include <cstdint>

#include "console/text_channel.h"

namespace console {

// Screen state; coordinates are 1-based and absolute in the screen buffer.
// The window is the visible part of the buffer, as the device last reported
// it: a terminal window that changes size takes the screen with it.
extern uint32_t WINDMINX;
extern uint32_t WINDMINY;
extern uint32_t WINDMAXX;
extern uint32_t WINDMAXY;
extern uint8_t TEXTATTR;
// The working position: between operations the device's cursor is the
// position of record, and this is the copy that one flush or one line read
// moves about.
extern uint32_t CURRX;
extern uint32_t CURRY;

// Reads the window and the attribute from the device and binds the standard
// output channel to SCREENWRITE. Moves nothing, writes nothing.
void screen_setup();

// Blanks the window and puts the cursor at its top-left cell.
void CLRSCR();
// Window-relative, from 1; a cell outside the window changes nothing.
void GOTOXY(uint8_t column, uint8_t row);
// The flush and the full-buffer operation of the standard output channel:
// puts the buffered bytes on the screen and empties the buffer. Always 0.
uint16_t SCREENWRITE(TextChannel& channel);
// One byte at the working position: 7 nothing, 8 one column back, 10 one
// row down, 13 to the left column; every other byte takes one cell.
void WRITECHAR(uint8_t c);
// A run of bytes, each placed as an ordinary byte.
void WRITESTR(const uint8_t* bytes, uint32_t count);
// Deletes a row of the window (from 1); the rows below move up and the
// bottom row becomes blank.
void REMOVELINE(uint32_t row);
void GETSCREENCURSOR(uint32_t& column, uint32_t& row);
void SETSCREENCURSOR(uint32_t column, uint32_t row);

}  // namespace console
