// The terminal's modes and the signals that touch them. Whatever ends a run
// (its normal end, a run-time error, a signal), the terminal gets back the
// modes it was found in. The handlers do no more than that: a fatal one
// restores the modes and ends the process; the others only record an event
// (a window that changed size, a run that was continued, a stop asked for)
// and wake the device, which acts on it at its next look.
//
// Every handler runs on the dialogue's thread (the workers block these
// signals) and blocks the others while it runs, so no two of them, and no
// handler and the device, ever change the modes at the same time.
#pragma once

#include <cstdint>

namespace terminal {

// Key by key, no echo, on the terminal at fd. False when fd is no terminal.
bool enter_key_mode(int fd);
// Key mode again, whatever the modes are now: after a continue, the shell
// may have put its own back. Nothing once the modes are restored.
void reapply_key_mode();
// The terminal's modes as they were found. Async-signal-safe; safe to call
// more than once. Key mode does not come back after it.
void restore_modes();

// Installs the handlers. screen_fd: the terminal the screen is written to;
// with cancel, a fatal signal sends it CAN, in case the signal cut an escape
// sequence off (a plain terminal gets none).
void install_signal_handlers(int screen_fd, bool cancel);
// Output has gone to the screen terminal since the start.
void note_screen_output();
// Until when (monotonic_ms; 0: never) the terminal may still send the
// answer to a query. A fatal signal first reads what comes until then, for
// the kAnswerWaitMs at most, so that the shell never reads an answer.
void expect_answers_until(long long monotonic_ms);
constexpr int kAnswerWaitMs = 200;

// While stops are deferred, a SIGTSTP is only recorded: the device sends
// what it has gathered and then stops with stop_now, so that the shell finds
// every byte on the screen and the terminal in its own modes. Otherwise a
// SIGTSTP gives the shell its modes and stops at once.
void defer_stops(bool on);
// Carries out the stop asked for: gives the shell the terminal's modes and
// stops the process until it is continued. A continue that came since the
// stop was asked for has cancelled it: then it does not stop. Key mode stays
// off either way: the device brings it back when it looks at the continue.
void stop_now();

struct TerminalEvents {
  bool resized = false;
  bool continued = false;
  bool stop_requested = false;  // until stop_now carries it out or a continue cancels it
  uint32_t continues = 0;       // the continues counted so far, those taken here among them
};
// The events since the last call.
TerminalEvents take_events();
// The continues counted so far: one that take_events has not reported yet
// makes this differ from its last count. Async-signal-safe; no system call.
uint32_t continues_so_far();
// Becomes readable when an event is recorded (-1 before the handlers are in);
// whoever waits on it reads what is there.
int event_fd();

}  // namespace terminal
