// Windows calls the control handler on a new thread of its own, so the break
// flag is an interlocked variable with a manual-reset event beside it (a
// wait on the console or a pipe can wake on the event), and the registered
// file and console modes sit behind a critical section that the run and the
// handler both take. When the console goes away, the handler cleans up
// under that lock and keeps it: the process ends as soon as the handler
// returns, and the run must not register anything new in between.
#include "os/win32/signals.h"

#include <cwchar>

namespace moltar {
namespace {

// The longest name Windows accepts, with its terminating zero.
constexpr size_t kTemporaryCapacity = 32768;

volatile LONG break_requested = 0;
HANDLE break_event = nullptr;
bool installed = false;
CRITICAL_SECTION guard;

// A file the end of the console removes, or moves over `put_back_as`.
struct TemporaryEntry {
  wchar_t path[kTemporaryCapacity];
  wchar_t put_back_as[kTemporaryCapacity];
  bool present;
};
TemporaryEntry temporaries[kTemporaryFileSlots];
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
  for (const TemporaryEntry& entry : temporaries) {
    if (!entry.present) continue;
    if (entry.put_back_as[0] != L'\0') {
      MoveFileExW(entry.path, entry.put_back_as, MOVEFILE_REPLACE_EXISTING);
    } else {
      DeleteFileW(entry.path);
    }
  }
  if (saved_input != nullptr) SetConsoleMode(saved_input, saved_input_mode);
  if (saved_output != nullptr) SetConsoleMode(saved_output, saved_output_mode);
  return FALSE;  // the default handler ends the process
}

}  // namespace

void InstallSignalHandlers() {
  if (installed) return;
  InitializeCriticalSection(&guard);
  break_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  installed = true;
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

bool BreakRequested() { return InterlockedCompareExchange(&break_requested, 0, 0) != 0; }

HANDLE BreakEvent() { return break_event; }

bool ChangeTemporaryFile(int slot, const wchar_t* path, const wchar_t* put_back_as) {
  const size_t length = std::wcslen(path);
  const size_t put_back_length = put_back_as == nullptr ? 0 : std::wcslen(put_back_as);
  if (installed) EnterCriticalSection(&guard);
  TemporaryEntry& entry = temporaries[slot];
  entry.present = length < kTemporaryCapacity && put_back_length < kTemporaryCapacity;
  if (entry.present) {
    std::wmemcpy(entry.path, path, length + 1);
    std::wmemcpy(entry.put_back_as, put_back_length == 0 ? L"" : put_back_as, put_back_length + 1);
  }
  if (installed) LeaveCriticalSection(&guard);
  return entry.present;
}

int RegisterTemporaryFile(const wchar_t* path, const wchar_t* put_back_as) {
  for (int slot = 0; slot < kTemporaryFileSlots; ++slot) {
    if (temporaries[slot].present) continue;
    return ChangeTemporaryFile(slot, path, put_back_as) ? slot : -1;
  }
  return -1;
}

void ClearTemporaryFile(int slot) {
  if (slot < 0) return;
  if (installed) EnterCriticalSection(&guard);
  temporaries[slot].present = false;
  if (installed) LeaveCriticalSection(&guard);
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
ProcessEndHeld::ProcessEndHeld() {
  if (installed) EnterCriticalSection(&guard);
}

ProcessEndHeld::~ProcessEndHeld() {
  if (installed) LeaveCriticalSection(&guard);
}

}  // namespace moltar
