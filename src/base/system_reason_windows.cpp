// FormatMessageW with the system's own message table: English first, as the
// Linux build speaks, then the user's language where the system has no
// English texts.
#include <windows.h>

#include <string>

#include "base/system_reason.h"
#include "base/wide_text.h"

namespace base {

namespace {

std::wstring message(DWORD code, DWORD language) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring result(text != nullptr ? text : L"", text != nullptr ? length : 0);
  if (text != nullptr) LocalFree(text);
  return result;
}

}  // namespace

std::string system_reason(int code) {
  const DWORD error = static_cast<DWORD>(code);
  std::wstring text = message(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = message(error, 0);
  // One line: a message's own line breaks become spaces.
  for (wchar_t& c : text)
    if (c == L'\r' || c == L'\n') c = L' ';
  while (!text.empty() && text.back() == L' ') text.pop_back();
  if (!text.empty() && text.back() == L'.') text.pop_back();
  if (text.empty()) return "system error " + std::to_string(error);
  return utf8_from_utf16(text);
}

int last_system_failure() { return static_cast<int>(GetLastError()); }

}  // namespace base
