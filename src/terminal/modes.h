// The terminal's modes and the signals that touch them. Whatever ends a run
// (its normal end, a run-time error, a signal), the terminal gets back the
// modes it was found in; a stop gives them to the shell until the run goes
// on. The handlers only restore modes and record events: a window that
// changed size, a run that was continued. The device looks at the events
// before its next screen request and when a key wait wakes.
#pragma once

namespace terminal {

// Key by key, no echo, on the terminal at fd. False when fd is no terminal.
bool enter_key_mode(int fd);
// The terminal's modes as they were found. Async-signal-safe; safe to call
// more than once. Key mode does not come back after it.
void restore_modes();

// Installs the handlers. screen_fd: the terminal the screen is written to;
// a fatal signal sends it CAN, in case the signal cut an escape sequence off.
void install_signal_handlers(int screen_fd);
// Output has gone to the screen terminal since the start.
void note_screen_output();

struct TerminalEvents {
  bool resized = false;
  bool continued = false;
};
// The events since the last call; clears them.
TerminalEvents take_events();
// Becomes readable when an event is recorded (-1 before the handlers are in);
// whoever waits on it reads what is there.
int event_fd();

}  // namespace terminal
