// What ends the table command on Windows: Ctrl-C, Ctrl-Break, the console's
// window closed, the user logging off or the system shutting down. The
// console's control handler runs on a thread of its own, beside the main
// thread: it waits for a rename in progress (SignalsHeld), erases a shown
// line on standard error, and ends the process at once with the status the
// console's own default gives, STATUS_CONTROL_C_EXIT. A file not yet put in
// place is marked for deletion whenever no rename is in progress, so the
// system removes it as the process ends (replaced_file_windows.cpp).
#include <windows.h>

#include <atomic>

#include "table/files/ending_signals.h"

namespace table {

namespace {

constexpr DWORD kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// Held by the main thread across a rename (a critical section is held
// again by the thread that holds it), and by the handler for good.
CRITICAL_SECTION renames;
// The bytes of a line shown on standard error, while it shows.
std::atomic<const char*> shown_line = nullptr;

struct MadeBeforeMain {
  MadeBeforeMain() { InitializeCriticalSection(&renames); }
} renames_made;

// What the erasing bytes (CR, ESC [ K) do, as the console's calls: the
// cursor's line blank from its first column, the cursor there.
void erase_line(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  const COORD start{0, info.dwCursorPosition.Y};
  DWORD done = 0;
  FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &done);
  FillConsoleOutputAttribute(console, info.wAttributes, static_cast<DWORD>(info.dwSize.X), start,
                             &done);
  SetConsoleCursorPosition(console, start);
}

BOOL WINAPI end_on_control_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  EnterCriticalSection(&renames);  // never left: nothing is renamed after this
  if (shown_line.load() != nullptr) erase_line(GetStdHandle(STD_ERROR_HANDLE));
  TerminateProcess(GetCurrentProcess(), kControlCExit);
  return TRUE;
}

}  // namespace

void install_signal_cleanup() { SetConsoleCtrlHandler(end_on_control_event, TRUE); }

void ErasureOnSignal::shown() { shown_line.store(bytes_); }

void ErasureOnSignal::erased() { shown_line.store(nullptr); }

SignalsHeld::SignalsHeld() { EnterCriticalSection(&renames); }

SignalsHeld::~SignalsHeld() { LeaveCriticalSection(&renames); }

}  // namespace table
