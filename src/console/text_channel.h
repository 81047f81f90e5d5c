// Text channels: the one buffered byte channel under the standard output
// channel (to the screen writer), the standard input channel (from the line
// reader) and the direct output channel (the run-time error report).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace console {

inline constexpr int32_t kChannelCapacity = 256;

enum class ChannelMode : uint8_t { kClosed, kInput, kOutput };

struct TextChannel;

// A channel operation returns an I/O result: 0 for success.
using ChannelOperation = uint16_t (*)(TextChannel& channel);

struct TextChannel {
  int handle = -1;  // file descriptor the channel is bound to
  ChannelMode mode = ChannelMode::kClosed;
  int32_t capacity = kChannelCapacity;
  // Output: pos counts the buffered bytes. Input: pos is the read position p
  // and end the number of valid bytes n; 0 <= pos <= end <= capacity.
  int32_t pos = 0;
  int32_t end = 0;
  // Output: takes the buffer when it is full. Input: refills the buffer.
  ChannelOperation transfer = nullptr;
  // Called at the end of every output statement; may be null.
  ChannelOperation flush = nullptr;
  uint8_t line_ending[2] = {13, 10};
  uint8_t buffer[kChannelCapacity] = {};
};

// 0, or the number of the last failed console operation.
extern uint16_t io_result;

extern TextChannel standard_output;
extern TextChannel standard_input;
extern TextChannel direct_output;
extern TextChannel error_output;
extern TextChannel standard_error;

// Resets the channel (empty buffer, capacity 256, line ending 13 10) and
// opens it in the given mode with its operations and handle.
// Every channel closed and io_result 0: the state before a run opens them.
void reset_channels();

void open_channel(TextChannel& channel, ChannelMode mode, int handle, ChannelOperation transfer,
                  ChannelOperation flush);

// Appends bytes to an output channel; a buffer that fills up is handed to the
// channel's transfer operation and the rest goes into the emptied buffer.
// The caller has checked the mode and the I/O result.
void append_bytes(TextChannel& channel, std::string_view bytes);

// Calls the channel's flush operation, when it has one; a failure becomes the
// I/O result.
void flush_channel(TextChannel& channel);

// Calls the input channel's fill operation.
void fill_channel(TextChannel& channel);

// Plain file writes of the buffered bytes to the channel's handle; the
// operation behind the direct and the error output channels.
uint16_t write_to_handle(TextChannel& channel);

}  // namespace console
