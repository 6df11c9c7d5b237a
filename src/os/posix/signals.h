// The process's signals: the break request, a clean end on termination, and
// the terminal given back while the process is stopped.
//
// SIGINT never ends the process by itself: it only records a break request,
// which the run acts on at its next console step; it also cuts short a wait
// for input (it is installed without SA_RESTART, and the waits below watch
// for it). Every signal whose default action ends the process (SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
// SIGPWR, SIGPOLL, SIGSTKFLT and the real-time signals) first writes the
// normal attribute to a registered terminal, puts the terminal's saved modes
// back and removes the registered temporary report file, then ends the
// process by that same signal, so the user's shell is never left without
// echo or in the banner's colour and no half-written file stays behind. A
// terminating signal that was ignored when the program started (nohup) stays
// ignored. SIGTSTP puts the saved modes back before the process stops and
// the program's modes again when it continues. SIGPIPE is ignored: a closed
// standard output must not stop the reports from being written or change
// the exit code. SIGXFSZ is ignored: a file-size limit makes the write fail
// (EFBIG, a write failure) instead of ending the process with a temporary
// file left. Everything the handlers touch is held in static storage and
// used only through async-signal-safe calls.
//
// The signals that report the program's own faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS, SIGABRT) keep their default actions: after such a
// fault nothing the process holds can be trusted, and the sanitizers report
// through them.
#ifndef MOLTAR_OS_POSIX_SIGNALS_H_
#define MOLTAR_OS_POSIX_SIGNALS_H_

#include <signal.h>
#include <termios.h>

namespace moltar {

// Installs the handlers. Call once at start, before the console is made.
void InstallSignalHandlers();

// True once SIGINT has arrived; a run ends at its first break.
bool BreakRequested();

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

// The modes that a terminating signal puts back on terminal `fd`, and that
// it wears while the process is stopped.
void RegisterTerminalModes(int fd, const termios& modes);
void ClearTerminalModes();

// The terminal `fd` that the screen is written to: a terminating signal
// writes the normal attribute to it, so that the shell's prompt after it
// does not inherit the screen's colours.
void RegisterScreenTerminal(int fd);
void ClearScreenTerminal();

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

#endif  // MOLTAR_OS_POSIX_SIGNALS_H_
