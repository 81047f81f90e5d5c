// The standard real format and the write operations of the output channels.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/short_string.h"
#include "console/text_channel.h"

namespace console {

// The width argument that means that no width is given.
inline constexpr int32_t kNoWidth = -32767;

// The text of an 80-bit value in the standard real format: 22 characters for
// no width, e.g. " 1.00000000000000E+000"; a width of 9 to 21 gives w − 7
// digits, 0 to 8 counts as 9, and blanks are put in front up to the width
// (at most 255 characters in all). Infinities and NaN by name.
ShortString STR_REAL(long double value, int32_t width);

// Write operations. Each does nothing while io_result is not 0, and sets it to
// 105 on a channel open for input and to 103 on a closed one. A field width
// puts blanks in front; no text is ever cut to it.
void write_real(TextChannel& channel, long double value, int32_t width = kNoWidth);
void write_count(TextChannel& channel, int32_t value, int32_t width);
void write_unsigned(TextChannel& channel, uint32_t value, int32_t width);
void write_text(TextChannel& channel, std::string_view bytes, int32_t width = 0);
// Calls the channel's flush operation, when it has one.
void end_of_statement(TextChannel& channel);
// Appends the channel's line ending (13 10), then flushes.
void end_of_line(TextChannel& channel);

}  // namespace console
