// The process's signals: the break request, and a clean end on termination.
//
// SIGINT never ends the process by itself: it only records a break request,
// which the run acts on at its next console step. SIGTERM, SIGHUP and SIGQUIT
// first put the terminal's saved modes back and remove the registered
// temporary report file, then end the process by that same signal, so the
// user's shell is never left without echo and no half-written file stays
// behind. SIGPIPE is ignored: a closed standard output must not stop the
// reports from being written or change the exit code. Everything the handlers
// touch is held in static storage and used only through async-signal-safe
// calls.
#ifndef MOLTAR_OS_SIGNALS_H_
#define MOLTAR_OS_SIGNALS_H_

#include <signal.h>
#include <termios.h>

namespace moltar {

// Installs the handlers. Call once at start, before the console is made.
void InstallSignalHandlers();

// True once SIGINT has arrived, until ClearBreakRequest.
bool BreakRequested();
void ClearBreakRequest();

enum class InputWait { kReadable, kBreak, kTimedOut };

// Waits until `fd` can be read without blocking (which includes its end and
// a read error) or a break request is recorded; `timeout_ms` < 0 waits
// without limit. A break already pending, or arriving during the wait, gives
// kBreak: SIGINT is held back between the test of the flag and the wait, so
// none slips through unnoticed.
InputWait WaitForInputOrBreak(int fd, int timeout_ms);

// The file that a terminating signal removes. Copies `path`; false (and
// nothing registered) when the path is longer than the handler can hold.
bool RegisterTemporaryFile(const char* path);
void ClearTemporaryFile();

// The modes that a terminating signal puts back on terminal `fd`.
void RegisterTerminalModes(int fd, const termios& modes);
void ClearTerminalModes();

// While one exists, the terminating signals are held back (delivered when it
// ends), so that creating or removing a temporary file and registering or
// clearing it are one step as far as the handlers can see.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  ~TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace moltar

#endif  // MOLTAR_OS_SIGNALS_H_
