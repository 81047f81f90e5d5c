/*
 * Buffers console bytes and moves them through two function pointers held by each channel. Output
 * gathers in append_bytes, which hands a full buffer to transfer, and flush_channel pushes out
 * what is left. A failure is kept in io_result; a later success does not clear it here.
 */
#include "console/text_channel.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/write_all.h"

namespace console {

uint16_t io_result = 0;

TextChannel standard_output;
TextChannel standard_input;
TextChannel direct_output;
TextChannel error_output;
TextChannel standard_error;

void reset_channels() {
  io_result = 0;
  for (TextChannel* channel :
       {&standard_output, &standard_input, &direct_output, &error_output, &standard_error})
    *channel = TextChannel{};
}

void open_channel(TextChannel& channel, ChannelMode mode, int handle, ChannelOperation transfer,
                  ChannelOperation flush) {
  channel = TextChannel{};
  channel.mode = mode;
  channel.handle = handle;
  channel.transfer = transfer;
  channel.flush = flush;
}

void append_bytes(TextChannel& channel, std::string_view bytes) {
  while (!bytes.empty()) {
    int32_t room = channel.capacity - channel.pos;
    // A full buffer is passed on only when more bytes follow: 300 bytes into an empty channel send
    // 256 and leave 44, while exactly 256 stay buffered.
    if (room <= 0) {
      uint16_t result = channel.transfer ? channel.transfer(channel) : 0;
      if (result != 0) io_result = result;
      // An operation that does not take the buffer leaves no room: drop the rest
      // rather than loop.
      if (channel.pos >= channel.capacity) channel.pos = 0;
      continue;
    }
    size_t take =
        bytes.size() < static_cast<size_t>(room) ? bytes.size() : static_cast<size_t>(room);
    std::memcpy(channel.buffer + channel.pos, bytes.data(), take);
    channel.pos += static_cast<int32_t>(take);
    bytes.remove_prefix(take);
  }
}

void flush_channel(TextChannel& channel) {
  if (channel.flush == nullptr) return;
  uint16_t result = channel.flush(channel);
  if (result != 0) io_result = result;
}

void fill_channel(TextChannel& channel) {
  if (channel.transfer == nullptr) {
    // Without a fill operation the input reads as empty, so no stale byte is left between pos and
    // end.
    channel.pos = channel.end = 0;
    return;
  }
  uint16_t result = channel.transfer(channel);
  if (result != 0) io_result = result;
}

uint16_t write_to_handle(TextChannel& channel) {
  const size_t length = static_cast<size_t>(channel.pos);
  // Emptied before the write, so bytes of a failed write are dropped, not sent again by the next
  // flush.
  channel.pos = 0;
  const std::string_view bytes(reinterpret_cast<const char*>(channel.buffer), length);
  return base::write_all(channel.handle, bytes) ? 0 : 101;  // 101: disk write error
}

}  // namespace console
