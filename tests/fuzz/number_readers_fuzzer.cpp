// The readers over fills of any content: the input starts with a script of
// reader operations, the rest is served as the fills' buffers, each a length
// byte and that many bytes (no line end needed). Once the input is used up
// every fill serves "1" 13 10, which ends any blank skipping, so a read that
// does not stop is a hang libFuzzer reports.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/number_reading.h"
#include "fuzz_check.h"

namespace {

const uint8_t* input = nullptr;
size_t input_left = 0;

uint16_t serve_piece(console::TextChannel& channel) {
  static const uint8_t kAfterInput[] = {'1', 13, 10};
  if (input_left == 0) {
    std::memcpy(channel.buffer, kAfterInput, sizeof kAfterInput);
    channel.end = sizeof kAfterInput;
  } else {
    size_t length = *input++;
    --input_left;
    if (length > input_left) length = input_left;
    std::memcpy(channel.buffer, input, length);
    input += length;
    input_left -= length;
    channel.end = static_cast<int32_t>(length);
  }
  channel.pos = 0;
  return 0;
}

void check_channel(const console::TextChannel& channel) {
  FUZZ_CHECK(0 <= channel.pos && channel.pos <= channel.end);
  FUZZ_CHECK(channel.end <= console::kChannelCapacity);
}

// A number text is the run of bytes above 32 up to the next blank.
void check_number_text(const console::TextChannel& channel, const console::ShortString& text) {
  for (int k = 0; k < text.length; ++k) FUZZ_CHECK(static_cast<uint8_t>(text.bytes[k]) > 32);
  FUZZ_CHECK(text.length == console::ShortString::kCapacity || channel.pos >= channel.end ||
             channel.buffer[channel.pos] <= 32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  size_t operations = data[0] % 32;
  if (operations > size - 1) operations = size - 1;
  const uint8_t* script = data + 1;
  input = data + 1 + operations;
  input_left = size - 1 - operations;

  console::TextChannel channel;
  console::open_channel(channel, console::ChannelMode::kInput, 0, serve_piece, nullptr);
  console::io_result = 0;

  for (size_t k = 0; k < operations; ++k) {
    console::ShortString text;
    switch (script[k] % 7) {
      case 0: {
        int32_t value = console::READINTEGER(channel);
        FUZZ_CHECK(console::io_result == 0 || (console::io_result == 106 && value == 0));
        break;
      }
      case 1: {
        // READREAL without the raise of 205.
        console::read_number_text(channel, text);
        check_number_text(channel, text);
        console::RealConversion result = console::convert_real(text);
        FUZZ_CHECK(result.position == 0 || result.value == 0);
        break;
      }
      case 2:
        console::READLINEEND(channel);
        break;
      case 3:
        FUZZ_CHECK(console::IGNORESPACES(channel) == (channel.pos < channel.end));
        if (channel.pos < channel.end) FUZZ_CHECK(channel.buffer[channel.pos] > 32);
        break;
      case 4: {
        bool had_byte = channel.pos < channel.end;
        FUZZ_CHECK(console::NEXTCHAR(channel, text, script[k] >> 3) == had_byte);
        FUZZ_CHECK(text.length <= (script[k] >> 3));
        break;
      }
      case 5:
        FUZZ_CHECK(console::CHECKREAD(channel));
        break;
      case 6:
        console::READNUMERIC(channel, text, 255);
        check_number_text(channel, text);
        break;
    }
    check_channel(channel);
    console::io_result = 0;
  }
  return 0;
}
