#include "console/text_channel.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    channel.pos = channel.end = 0;
    return;
  }
  uint16_t result = channel.transfer(channel);
  if (result != 0) io_result = result;
}

uint16_t write_to_handle(TextChannel& channel) {
  const uint8_t* data = channel.buffer;
  size_t left = static_cast<size_t>(channel.pos);
  channel.pos = 0;
  while (left > 0) {
    ssize_t written = ::write(channel.handle, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking file that is full for now: wait until it takes more.
        pollfd ready{channel.handle, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return 101;  // disk write error; the report's writes ignore it
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return 0;
}

}  // namespace console
