// The plot's file, written whole or not at all: the picture goes into a
// temporary file beside it, which replaces the file only once it is
// complete. The path is used as given: no shell, no expansion.
#pragma once

#include <string>
#include <string_view>

namespace table {

class PlotFile {
 public:
  PlotFile() = default;
  PlotFile(const PlotFile&) = delete;
  PlotFile& operator=(const PlotFile&) = delete;
  // An unfinished file leaves nothing behind.
  ~PlotFile() { abandon(); }

  // Creates the temporary file in the path's directory. False, with the
  // reason in error(), when it cannot be created.
  bool open(const std::string& path);

  // Writes the text into the temporary file and puts it in the path's place.
  bool finish(std::string_view text);

  // Removes the temporary file.
  void abandon();

  const std::string& error() const { return error_; }

 private:
  bool fail(const char* what);

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  std::string error_;
};

// While a temporary file exists, a signal that ends the process removes it
// first (and erases the progress line when it shows); the signal then ends
// the process as it would have.
void remove_on_signal(const char* path);  // nullptr: nothing to remove
void erase_line_on_signal(bool showing);
void install_signal_cleanup();

}  // namespace table
