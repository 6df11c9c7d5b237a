// Windows calls the control handler on a new thread of its own, so the break
// flag is an interlocked variable with a manual-reset event beside it (a
// wait on the console or a pipe can wake on the event), and the registered
// file and console modes sit behind a critical section that the run and the
// handler both take. When the console goes away, the handler cleans up
// under that lock and keeps it: the process ends as soon as the handler
// returns, and the run must not register anything new in between.
#include "os/win32/break.h"

#include <cwchar>

namespace moltar {
namespace {

// The longest name Windows accepts, with its terminating zero.
constexpr size_t kTemporaryCapacity = 32768;

volatile LONG break_requested = 0;
HANDLE break_event = nullptr;
bool installed = false;
CRITICAL_SECTION guard;

wchar_t temporary[kTemporaryCapacity];
HANDLE saved_input = nullptr;
DWORD saved_input_mode = 0;
HANDLE saved_output = nullptr;
DWORD saved_output_mode = 0;

BOOL WINAPI OnControlEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    InterlockedExchange(&break_requested, 1);
    SetEvent(break_event);
    return TRUE;
  }
  // The console is closing, or the user logging off, or Windows shutting
  // down: nothing of the run may outlive it.
  EnterCriticalSection(&guard);
  if (temporary[0] != L'\0') DeleteFileW(temporary);
  if (saved_input != nullptr) SetConsoleMode(saved_input, saved_input_mode);
  if (saved_output != nullptr) SetConsoleMode(saved_output, saved_output_mode);
  return FALSE;  // the default handler ends the process
}

}  // namespace

void InstallBreakHandler() {
  if (installed) return;
  InitializeCriticalSection(&guard);
  break_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  installed = true;
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

bool BreakRequested() { return InterlockedCompareExchange(&break_requested, 0, 0) != 0; }

HANDLE BreakEvent() { return break_event; }

bool RegisterTemporaryFile(const wchar_t* path) {
  const size_t length = std::wcslen(path);
  if (length >= kTemporaryCapacity) return false;
  if (!installed) return true;  // no handler that could need it
  EnterCriticalSection(&guard);
  std::wmemcpy(temporary, path, length + 1);
  LeaveCriticalSection(&guard);
  return true;
}

void ClearTemporaryFile() {
  if (!installed) return;
  EnterCriticalSection(&guard);
  temporary[0] = L'\0';
  LeaveCriticalSection(&guard);
}

void RegisterConsoleModes(HANDLE input, DWORD input_mode, HANDLE output, DWORD output_mode) {
  if (!installed) return;
  EnterCriticalSection(&guard);
  saved_input = input;
  saved_input_mode = input_mode;
  saved_output = output;
  saved_output_mode = output_mode;
  LeaveCriticalSection(&guard);
}

void ClearConsoleModes() { RegisterConsoleModes(nullptr, 0, nullptr, 0); }

// A critical section may be entered again by the thread that holds it, so
// the registrations inside a held stretch go through.
ConsoleEndHeld::ConsoleEndHeld() {
  if (installed) EnterCriticalSection(&guard);
}

ConsoleEndHeld::~ConsoleEndHeld() {
  if (installed) LeaveCriticalSection(&guard);
}

}  // namespace moltar
