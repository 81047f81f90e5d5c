// What ends the table command on Windows: Ctrl-C, Ctrl-Break, the console's
// window closed, the user logging off or the system shutting down. The
// console's control handler runs on a thread of its own, beside the main
// thread: it waits for a rename in progress (SignalsHeld), erases a shown
// line on standard error, and ends the process at once with the status the
// console's own default gives, STATUS_CONTROL_C_EXIT. A file not yet put in
// place is marked for deletion whenever no rename is in progress, so the
// system removes it as the process ends (table/replaced_file.h).
#include <windows.h>

#include <atomic>
#include <cstring>

#include "table/files/ending_signals.h"

namespace table {

namespace {

constexpr DWORD kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// Held by the main thread across a rename, and by the handler for good.
CRITICAL_SECTION renames;
std::atomic<const char*> first_bytes = nullptr;

struct Init {
  Init() { InitializeCriticalSection(&renames); }
} init;

// The bytes that erase a shown line (CR, ESC [ K) as the console's calls:
// the cursor's line blank from its first column, the cursor there.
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
  if (first_bytes.load() != nullptr) erase_line(GetStdHandle(STD_ERROR_HANDLE));
  TerminateProcess(GetCurrentProcess(), kControlCExit);
  return TRUE;
}

}  // namespace

void install_signal_cleanup() { SetConsoleCtrlHandler(end_on_control_event, TRUE); }

void write_on_ending_signal(const char* bytes) { first_bytes.store(bytes); }

SignalsHeld::SignalsHeld() { EnterCriticalSection(&renames); }

SignalsHeld::~SignalsHeld() { LeaveCriticalSection(&renames); }

}  // namespace table
