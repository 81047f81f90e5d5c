// The dialogue and the table: the main block of a run.
#pragma once

#include <cstdint>

namespace tabulation {

// The driver's state; all zero when a run starts.
extern double XN;
extern double XK;
extern double DX;
extern double X;
extern double EPS;
extern double S;
extern int16_t NI;
extern int16_t I;
extern int16_t ERR;
extern int16_t N;

// The driver's state and the parameter a back to zero, for a new run.
void reset_driver();

// Clears the screen, asks for the five values, writes the table, waits for
// Enter. Ends the run early after a validation message.
void main_block();

}  // namespace tabulation
