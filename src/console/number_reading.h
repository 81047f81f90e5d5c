// Number reading from the standard input channel, and the converters.
#pragma once

#include <cstdint>

#include "console/short_string.h"
#include "console/text_channel.h"

namespace console {

// Readers over an input channel. They keep 0 <= pos <= end; a fill that
// leaves the buffer empty makes them stop rather than wait.
bool CHECKREAD(TextChannel& channel);
bool NEXTCHAR(TextChannel& channel, ShortString& text, int limit);
bool IGNORESPACES(TextChannel& channel);
void READNUMERIC(TextChannel& channel, ShortString& text, int limit);
void READLINEEND(TextChannel& channel);
int32_t READINTEGER(TextChannel& channel);
long double READREAL(TextChannel& channel);

// The reading half that READINTEGER and READREAL share: refills an empty
// buffer, skips blanks and collects the number text, leaving pos on the first
// byte after it.
void read_number_text(TextChannel& channel, ShortString& text);

// Converters. position is 0 on success; on failure the value is 0 and
// position is that of the first byte that does not fit (length + 1 when the
// text ends too early).
struct Prefix {
  int position;  // 1-based index of the first digit
  bool negative;
  int base;
};
// false when the text fails already in its prefix (only the empty text does);
// prefix.position then holds the failure position.
bool PARSEPREFIX(const ShortString& text, Prefix& prefix);
// size is the integer's size in bytes; the program only reads size 4.
int32_t TEXTTOINTEGER(const ShortString& text, int size, int32_t& position);

// TEXTTOREAL without the run-time error: overflow is set instead when the
// scaling left the extended range; value and position are then 0. The
// scaling comes before the check for trailing bytes, so "1e9999x" overflows.
struct RealConversion {
  long double value;
  int32_t position;
  bool overflow;
};
RealConversion convert_real(const ShortString& text);

// Raises 205 when the conversion overflows.
long double TEXTTOREAL(const ShortString& text, int32_t& position);

}  // namespace console
