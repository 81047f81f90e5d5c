// What a signal that ends the table command undoes first: the names of files
// not yet complete are removed, and a line shown on standard error (the
// progress line) is erased; the signal then ends the process as it would
// have. The size limit's signal is ignored: a write past the limit fails with
// a message instead.
//
// On Windows what ends the command is the console's: Ctrl-C, Ctrl-Break, its
// window closed, a logoff or a shutdown, which its control handler takes on a
// thread of its own; it erases the line with the console's calls and ends
// the process as the console would, once a rename in progress is done
// (SignalsHeld). Files not yet complete are marked for deletion there, which
// the system carries out as the process ends (replaced_file_windows.cpp), so
// that build has no names to remove: RemovalOnSignal and remove_own_file are
// Linux's.
#pragma once

#include <cstdint>

namespace table {

// Catches every signal whose default action ends the process, except the
// ones the caller ignores (a background job's SIGINT stays ignored).
void install_signal_cleanup();

// A file as the file system knows it, whatever its names: its device and its
// number there.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A line on standard error that the handler takes away first, while it shows,
// by writing the bytes given (a text that lives as long as the process). One
// such line shows at a time. It shows until it is said to be erased, whatever
// becomes of its owner: the screen keeps it.
class ErasureOnSignal {
 public:
  explicit ErasureOnSignal(const char* bytes) : bytes_(bytes) {}

  // The line shows: from now on the handler writes the bytes.
  void shown();
  // The line is erased: the handler writes nothing.
  void erased();

 private:
  const char* bytes_;
};

// Removes the name from the folder only while it still holds that file: a
// file that took the name meanwhile stays. Safe in a signal handler.
void remove_own_file(int folder, const char* name, FileIdentity file);

// A file the handler removes, by its name in a folder given by its descriptor,
// only while the name still holds it. There is a slot for each name that may
// exist at once (a temporary file for each of the two plots, and spares).
class RemovalOnSignal {
 public:
  RemovalOnSignal() = default;
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;
  ~RemovalOnSignal() { release(); }

  // From now on the handler removes this name while it holds that file;
  // false when no slot is free or the name is too long. The handler sees no
  // name or the whole of it.
  bool set(int folder, const char* name, FileIdentity file);
  // The handler removes nothing of this.
  void clear();
  // The slot is free for others.
  void release();

 private:
  int slot_ = -1;
};

// While a name is made and given up (a temporary file, a rename), no signal
// ends the process between the two. The first held on a thread holds them
// all there; the last gone lets them come as before.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

}  // namespace table
