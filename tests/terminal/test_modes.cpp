// Key mode on a pseudo-terminal, and the events the signal handlers record.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "support/pty_terminal.h"
#include "terminal/modes.h"

namespace terminal {
namespace {

TEST(Modes, KeyModeThenTheModesAsTheyWereFound) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios found;
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  ASSERT_TRUE(enter_key_mode(slave));
  termios during;
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  // With ICANON off, bytes can be read before a line is complete; IEXTEN off stops the driver
  // acting on keys such as Ctrl-V.
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u) << "Ctrl-C still interrupts";
  // Without ICRNL, Enter arrives as 13 rather than 10; without IXON, Ctrl-S and Ctrl-Q are input
  // instead of flow control.
  EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
  restore_modes();
  restore_modes();  // a second time changes nothing
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(pty_terminal::same_modes(found, after));
  EXPECT_FALSE(enter_key_mode(-1)) << "no terminal";
  close(master);
  close(slave);
}

TEST(Modes, WindowChangesAndContinuesAreRecordedAndWakeTheWait) {
  install_signal_handlers(-1, false);
  ASSERT_GE(event_fd(), 0);
  // Discards whatever was recorded earlier, so that the first row sees its own signal alone.
  take_events();
  const struct {
    int signal;
    bool resized;
    bool continued;
  } rows[] = {{SIGWINCH, true, false}, {SIGCONT, false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(strsignal(row.signal));
    // The handler runs before raise returns, so the event is recorded by the time poll looks.
    raise(row.signal);
    pollfd ready{event_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 1000), 1);
    const TerminalEvents events = take_events();
    EXPECT_EQ(events.resized, row.resized);
    EXPECT_EQ(events.continued, row.continued);
    const TerminalEvents again = take_events();
    EXPECT_FALSE(again.resized || again.continued) << "taken once";
    // A byte left here would make the next row's poll return 1 whether or not its own signal woke
    // it. The loop ends when read finds nothing, which needs a non-blocking descriptor.
    char drain[64];
    while (read(event_fd(), drain, sizeof drain) > 0) {
    }
  }
}

}  // namespace
}  // namespace terminal
