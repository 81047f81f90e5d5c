// A file the table command writes (the plot), written whole or not at all.
// The path is used as given: no shell, no expansion.
//
// What the path names decides how it is written:
//   "-", or the file standard output already goes to
//                    standard output itself, at finish
//   a FIFO or a character device (a terminal, /dev/null)
//                    opened as it is and written at finish
//   a regular file, or nothing yet
//                    a new file in the same directory, without a name until
//                    it is complete (O_TMPFILE), then put in the path's place;
//                    through symbolic links, the file they lead to is replaced
//                    and the links stay; a replaced file keeps its mode and,
//                    where the system allows, its owner
// A directory, a block device, a socket and a read-only file are refused at
// open. Any failure, and any signal, leaves an existing file as it was and no
// temporary file behind.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

  // Prepares the file; standard_output is the descriptor "-" stands for. False,
  // with the reason in error(), when it cannot be written.
  bool open(const std::string& path, int standard_output = STDOUT_FILENO);

  // Writes the text and, for a regular file, puts it in the path's place.
  bool finish(std::string_view text);

  // Gives the file up: nothing of it remains.
  void abandon();

  // The file is standard output: what else the command writes there must
  // stay out of it.
  bool is_standard_output() const { return kind_ == Kind::kStandardOutput; }

  // Both open files end in one place: the same standard output, FIFO or
  // device, or the same name in the same directory (however the paths were
  // spelt).
  bool same_file(const PlotFile& other) const;

  const std::string& error() const { return error_; }

 private:
  enum class Kind { kNone, kStandardOutput, kDirect, kReplacement };

  bool fail(const std::string& what, int reason);
  bool open_replacement(const std::string& target, const struct stat* existing);
  bool put_in_place();

  Kind kind_ = Kind::kNone;
  std::string path_;  // as given, for messages
  int fd_ = -1;       // where the text goes
  bool own_fd_ = false;
  int directory_fd_ = -1;  // the replaced file's directory
  std::string name_;       // the replaced file's name in it
  std::string temporary_;  // a named temporary file where O_TMPFILE is missing
  int slot_ = -1;          // where the signal cleanup finds its name
  std::string error_;
};

// All of text to the descriptor: interrupted writes go on, and a full
// non-blocking descriptor is waited for (poll). False with errno set on a
// failure (EIO for a write that makes no progress).
bool write_all(int fd, std::string_view text);

// While a temporary file has a name (any of the files open at once), a signal
// that ends the process removes it first (and erases the progress line when
// it shows); the signal then ends the process as it would have. The size
// limit's signal is ignored: a write past the limit fails with a message
// instead.
void erase_line_on_signal(bool showing);
void install_signal_cleanup();

}  // namespace table
