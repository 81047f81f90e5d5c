// A small program over the real process device, driven by test_terminal on a
// pseudo-terminal: clears the window, writes Cyrillic through the standard
// output channel, reads lines with the line reader and writes each back, then
// ends through the exit sequence.
//
//   terminal_probe [lines N] [text T] [read K]
//     lines N  first writes N numbered rows "строка i"
//     text T   then writes T (UTF-8, converted to code page 866) and a line end
//     read K   reads K lines (default 1; 0 reads until input ends)
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/code_page_866.h"
#include "console/screen.h"
#include "console/text_channel.h"
#include "run/run.h"

namespace {

int argument_count;
char** arguments;

void write_text(std::string_view text) {
  console::append_bytes(console::standard_output, text);
  console::flush_channel(console::standard_output);
}

// Runtime conversion of a UTF-8 argument; characters the code page lacks
// become '?'.
std::string to_cp866(const char* utf8) {
  std::string text;
  const size_t size = std::strlen(utf8);
  size_t at = 0;
  while (at < size) {
    const long code_point = base::utf8_decode(utf8, size, at);
    const int byte = code_point < 0x20 && code_point >= 0
                         ? int(code_point)
                         : base::cp866_from_unicode(char32_t(code_point < 0 ? 0 : code_point));
    text.push_back(byte > 0 || code_point == 0 ? char(byte) : '?');
  }
  return text;
}

void probe() {
  int lines = 0;
  const char* text = nullptr;
  int reads = 1;
  for (int i = 1; i + 1 < argument_count; i += 2) {
    if (std::strcmp(arguments[i], "lines") == 0) lines = std::atoi(arguments[i + 1]);
    if (std::strcmp(arguments[i], "text") == 0) text = arguments[i + 1];
    if (std::strcmp(arguments[i], "read") == 0) reads = std::atoi(arguments[i + 1]);
  }

  console::CLRSCR();
  for (int i = 1; i <= lines; ++i) {
    write_text(base::CP866("строка "));
    write_text(std::to_string(i));
    write_text("\r\n");
  }
  if (text != nullptr) {
    write_text(to_cp866(text));
    write_text("\r\n");
  }
  for (int read = 0; reads == 0 || read < reads; ++read) {
    write_text(base::CP866("Ввод: "));
    console::TextChannel& input = console::standard_input;
    input.pos = input.end;
    console::fill_channel(input);
    std::string line;
    for (int32_t i = input.pos; i < input.end && input.buffer[i] != 13; ++i) {
      line.push_back(char(input.buffer[i]));
    }
    input.pos = input.end;
    write_text(base::CP866("Вы ввели <"));
    write_text(line);
    write_text(">\r\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  argument_count = argc;
  arguments = argv;
  run::start(probe);
}
