// A file written whole or not at all (the table command's plots).
// The path is used as given: no shell, no expansion. The kernel resolves it,
// as it resolves the shell's ">", so the system's link protection applies;
// every decision after that is taken on what was opened, never on the path
// looked at again.
//
// What the path names decides how it is written:
//   "-", or the file standard output already goes to
//                    standard output itself, at finish
//   a FIFO or a character device (a terminal, /dev/null)
//                    the very file opened, written at finish
//   a regular file   a new file in the folder that holds it, without a name
//                    until it is complete (O_TMPFILE), then put in its place,
//                    only while that name still is the file opened; it takes
//                    the old file's owner, group, mode, ACL and other extended
//                    attributes, read from its descriptor (set-ID bits only
//                    with the same owner and group); links that lead to the
//                    file stay links
//   nothing yet      the same, put in place only while the name is still free;
//                    a link that leads nowhere yet leads to the name that its
//                    file takes, as the shell's ">" would make it there, where
//                    the system's link protection would follow it
// Where the new file could not be given a name once complete (a file system
// without O_TMPFILE; no /proc on a kernel that lets only the privileged link
// a descriptor), it is a named one of a random name from the start, which the
// signal clean-up removes. A directory, a block device, a socket and a
// read-only file are refused at open. Any failure, and any signal, leaves an existing file as it
// was and no temporary file behind; nothing but a temporary file this command made, by its device
// and inode, is ever removed.
//
// That is the Linux build. The Windows build gives the same guarantees
// through handles and file IDs, in its own way (replaced_file_windows.cpp):
// the path made full by the system, the file found held against renaming,
// the new file marked for deletion until ReplaceFileW or a rename by its own
// handle puts it in place.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "table/files/ending_signals.h"

namespace table {

class ReplacedFile {
 public:
  // How the file is made: the ways of systems that lack what this one has,
  // for tests. Linux's: Windows has one way.
  struct Options {
    // False: as on a file system without unnamed files, a named temporary
    // file of a random name instead, removed by the signal clean-up.
    bool unnamed_files = true;
    // False: as on a kernel that lets only the privileged name a file
    // through its descriptor (AT_EMPTY_PATH; Linux before 6.10), the one way
    // to name an unnamed file without /proc.
    bool link_by_descriptor = true;
    // The system's protection of FIFOs and regular files in folders others
    // may write (fs.protected_fifos, fs.protected_regular: 0, 1 or 2); -1:
    // the system's own setting, as it stands when the file is opened.
    int protected_fifos = -1;
    int protected_regular = -1;
  };

  ReplacedFile();
  explicit ReplacedFile(const Options& options);
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  // An unfinished file leaves nothing behind.
  ~ReplacedFile();

  // Prepares the file; standard_output is the descriptor "-" stands for (the
  // process's own by default). False, with the reason in failure(), when it
  // cannot be written.
  bool open(const std::string& path, int standard_output = 1);

  // Writes the text and, for a regular file, puts it in the path's place.
  bool finish(std::string_view text);

  // Gives the file up: nothing of it remains.
  void abandon();

  // The file is standard output: what else the command writes there must
  // stay out of it.
  bool is_standard_output() const;

  // Both open files end in one place: the same standard output, FIFO,
  // device or existing file, or the same new name in the same folder
  // (however the paths were spelt).
  bool same_file(const ReplacedFile& other) const;

  const std::string& failure() const;

 private:
  // How this system writes the file, and what it holds meanwhile
  // (replaced_file_posix.cpp, replaced_file_windows.cpp).
  class Platform;
  std::unique_ptr<Platform> platform_;
};

}  // namespace table
