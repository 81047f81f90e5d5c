// What a signal that ends the table command undoes first: the names of files
// not yet complete are removed, and a line shown on standard error (the
// progress line) is erased; the signal then ends the process as it would
// have. The size limit's signal is ignored: a write past the limit fails with
// a message instead.
#pragma once

#include <signal.h>

namespace table {

// Catches every signal whose default action ends the process, except the
// ones the caller ignores (a background job's SIGINT stays ignored).
void install_signal_cleanup();

// Bytes the handler writes to standard error first, a text that lives as
// long as the process; nullptr: none.
void write_on_ending_signal(const char* bytes);

// A name the handler removes, in a folder given by its descriptor. There is
// a slot for each name that may exist at once (a temporary file and a file
// made through a link, for each of the two plots).
class RemovalOnSignal {
 public:
  RemovalOnSignal() = default;
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;
  ~RemovalOnSignal() { release(); }

  // From now on the handler removes this name; false when no slot is free or
  // the name is too long. The handler sees no name or the whole name.
  bool set(int folder, const char* name);
  // The handler removes nothing of this.
  void clear();
  // The slot is free for others.
  void release();

 private:
  int slot_ = -1;
};

// While a name is made and given up (a temporary file, a rename), no signal
// ends the process between the two.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace table
