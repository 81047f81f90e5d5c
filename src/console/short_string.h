// The program's texts: byte strings of at most 255 bytes, held in place.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace console {

struct ShortString {
  static constexpr int kCapacity = 255;

  uint8_t length = 0;
  char bytes[kCapacity];

  ShortString() = default;
  explicit ShortString(std::string_view text) { assign(text); }

  // Keeps the first 255 bytes of a longer text.
  void assign(std::string_view text) {
    length = static_cast<uint8_t>(text.size() < kCapacity ? text.size() : kCapacity);
    std::memcpy(bytes, text.data(), length);
  }
  bool push_back(char c) {
    if (length == kCapacity) return false;
    bytes[length++] = c;
    return true;
  }
  std::string_view view() const { return {bytes, length}; }
  bool operator==(const ShortString& other) const { return view() == other.view(); }
};

}  // namespace console
