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
#pragma once

#include <string>
#include <string_view>

#include "table/files/ending_signals.h"

namespace table {

class ReplacedFile {
 public:
  // How the file is made: the ways of systems that lack what this one has,
  // for tests.
  struct Options {
    // False: as on a file system without unnamed files, a named temporary
    // file of a random name instead, removed by the signal clean-up.
    bool unnamed_files = true;
    // False: as on a kernel that lets only the privileged name a file
    // through its descriptor (AT_EMPTY_PATH; Linux before 6.10), the one way
    // to name an unnamed file without /proc.
    bool link_by_descriptor = true;
  };

  ReplacedFile() = default;
  explicit ReplacedFile(const Options& options) : options_(options) {}
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  // An unfinished file leaves nothing behind.
  ~ReplacedFile() { abandon(); }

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
  bool is_standard_output() const { return kind_ == Kind::kStandardOutput; }

  // Both open files end in one place: the same standard output, FIFO,
  // device or existing file, or the same new name in the same folder
  // (however the paths were spelt).
  bool same_file(const ReplacedFile& other) const;

  const std::string& failure() const { return failure_; }

 private:
  enum class Kind { kNone, kStandardOutput, kDirect, kReplacement, kNew };

  // Gives the file up, with what failed and why.
  bool fail(const std::string& what, int reason);
  bool fail(const std::string& what, const char* why);
  bool open_opened(int file);
  bool open_missing(const std::string& path, bool& again);
  bool open_replacement(int file, FileIdentity opened, unsigned mode);
  // The file the text goes to, beside the name; failure begins the message.
  // An unnamed one where it can be named once whole, else a named one.
  bool make_temporary(unsigned mode, const char* failure);
  // Its descriptor, or -1 with EOPNOTSUPP where the system has none such.
  int open_unnamed(unsigned mode) const;
  // A new name of its own, quoted beginning the message where none is made.
  bool make_named_temporary(unsigned mode, const std::string& quoted);
  bool keep_attributes();
  // With every signal held, the file under the path's name; then the name
  // on the disk.
  bool put_in_place();
  // The steps below return 0, an errno, or kNameTaken where the name holds
  // another file than the one opened.
  // A new file: the name, only while it is free, by a link of the unnamed
  // file or a rename of the named one that replaces nothing.
  int take_free_name();
  int rename_temporary_to_free_name();
  // A replacement: the old file's name, only while it holds the file opened.
  int replace_old_file();
  // The unnamed file under a random name beside the old one, to be renamed.
  int name_unnamed_file(std::string& name) const;
  // The named temporary file is gone, or has the path's name.
  void forget_temporary();

  Options options_;
  Kind kind_ = Kind::kNone;
  std::string path_;  // as given, for messages
  int standard_output_ = 1;
  int fd_ = -1;  // where the text goes
  bool own_fd_ = false;
  int target_fd_ = -1;  // the replaced file itself (O_PATH)
  FileIdentity target_;
  int directory_fd_ = -1;  // the folder that holds the name
  std::string name_;       // the name in it
  std::string temporary_;  // a named temporary file in it
  FileIdentity temporary_identity_;
  RemovalOnSignal temporary_removal_;
  std::string failure_;
};

}  // namespace table
