// The process's signals on Windows, which are the console's control events: the
// break request, and a clean end when the console goes away.
//
// Ctrl+Break and Ctrl+C never end the process by themselves: they only
// record a break request, which the run acts on at its next console step.
// (During the key wait the console hands Ctrl+C over as a key, which the
// console reads as the break; a console that raises the control event all
// the same, as Wine's does from its terminal's interrupt key, gives the
// same break.) Closing the
// console window, logging off or shutting down first puts the registered
// console modes back and deals with each registered temporary file (removes
// it, or puts an old report kept aside back in its place), then lets
// Windows end the process as usual. The handler runs on a thread of its
// own; everything it shares with the run is guarded here.
#ifndef MOLTAR_OS_WIN32_SIGNALS_H_
#define MOLTAR_OS_WIN32_SIGNALS_H_

#include "os/win32/api.h"

namespace moltar {

// Installs the handler and creates the break event. Call once at start,
// before the console is made.
void InstallSignalHandlers();

// True once a break has arrived; a run ends at its first break.
bool BreakRequested();

// A manual-reset event that is signalled while a break request is pending,
// for waits that must end at a break. Null before InstallSignalHandlers.
HANDLE BreakEvent();

// The files that the end of the console removes, one a slot: a report's new
// file while it waits for its place, and an old report kept aside until the
// new ones are all in place. An entry with `put_back_as` is moved over that
// name instead, putting an old file back. The names are copied.
constexpr int kTemporaryFileSlots = 4;
// The slot taken, or -1 (nothing registered) when none is free or a name is
// longer than Windows accepts.
int RegisterTemporaryFile(const wchar_t* path, const wchar_t* put_back_as = nullptr);
// Changes what a registered slot's entry does; false (the slot then empty)
// for a name too long.
bool ChangeTemporaryFile(int slot, const wchar_t* path, const wchar_t* put_back_as = nullptr);
// Empties the slot (nothing for -1).
void ClearTemporaryFile(int slot);

// The modes that the end of the console puts back on the two handles; a null
// handle is left alone.
void RegisterConsoleModes(HANDLE input, DWORD input_mode, HANDLE output, DWORD output_mode);
void ClearConsoleModes();

// While one exists, the handler's clean-up waits (it runs when this ends), so
// that creating or removing a temporary file and registering or clearing it
// are one step as far as the handler can see.
class ProcessEndHeld {
 public:
  ProcessEndHeld();
  ~ProcessEndHeld();
  ProcessEndHeld(const ProcessEndHeld&) = delete;
  ProcessEndHeld& operator=(const ProcessEndHeld&) = delete;
};

}  // namespace moltar

#endif  // MOLTAR_OS_WIN32_SIGNALS_H_
