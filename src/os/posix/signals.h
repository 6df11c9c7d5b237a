// The process's signals: the break request, a clean end on termination, and
// the terminal given back while the process is stopped.
//
// SIGINT never ends the process by itself: it only records a break request,
// which the run acts on at its next console step; it also cuts short a wait
// for input (it is installed without SA_RESTART, and the waits below watch
// for it). A SIGINT that was ignored when the program started (a background
// command of a script, a launcher that ignores it) stays ignored; the
// terminal's interrupt key typed at the Esc prompt is read as a key and stays
// a break all the same. Every signal whose default action ends the process
// (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGPWR, SIGPOLL, SIGSTKFLT and the real-time signals) first
// writes the normal attribute to a registered terminal, puts the terminal's
// saved modes back and removes the registered temporary report files (or
// puts an old report back), then
// ends the process by that same signal, so the user's shell is never left
// without echo or in the banner's colour and no half-written file stays
// behind. A terminating signal that was ignored when the program started
// (nohup) stays ignored. SIGPIPE is ignored: a closed standard output must
// not stop the reports from being written or change the exit code. SIGXFSZ
// is ignored: a file-size limit makes the write fail (EFBIG, a write
// failure) instead of ending the process with a temporary file left.
//
// The terminal is touched by a handler only while the process's group is its
// foreground group (or it is not the process's controlling terminal, so no
// job control applies), and always with SIGTTOU held: a background job never
// changes the modes under the shell and is never stopped inside a handler,
// so a background or stopped run always dies of the signal that ends it.
//
// SIGTSTP writes the normal attribute and puts the saved modes back before
// the process stops. SIGCONT, after a stop of any kind (SIGTSTP, SIGSTOP,
// SIGTTIN, SIGTTOU), puts the program's own modes back on when the process
// is in the foreground, and asks for the screen to be drawn again
// (TakeRedrawRequest), which the console does in normal context.
//
// The signals that report a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS, SIGABRT) clean up as a terminating signal does only when another
// process sent them (kill, sigqueue): the process itself is sound then. A
// real fault, and the program's own abort, go on to the action that was in
// place before (the default, or a sanitizer's report): after a real fault
// nothing the process holds can be trusted.
//
// Everything the handlers touch is held in static storage and used only
// through async-signal-safe calls.
#ifndef MOLTAR_OS_POSIX_SIGNALS_H_
#define MOLTAR_OS_POSIX_SIGNALS_H_

#include <signal.h>
#include <termios.h>

namespace moltar {

// Installs the handlers. Call once at start, before the console is made.
void InstallSignalHandlers();

// True once SIGINT has arrived; a run ends at its first break.
bool BreakRequested();

enum class InputWait { kReadable, kBreak, kTimedOut, kRedraw };

// Waits until `fd` can be read without blocking (which includes its end and
// a read error) or a break request is recorded; `timeout_ms` < 0 waits
// without limit. A break already pending, or arriving during the wait, gives
// kBreak: SIGINT is held back between the test of the flag and the wait, so
// none slips through unnoticed. With `wake_for_redraw`, a redraw request
// pending or arriving gives kRedraw in the same way (SIGCONT held back too);
// the request stays pending for TakeRedrawRequest.
InputWait WaitForInputOrBreak(int fd, int timeout_ms, bool wake_for_redraw = false);

// True, once, after the process was continued in the foreground with a
// screen terminal registered: the screen must be drawn again, as a shell may
// have written over it while the process was stopped.
bool TakeRedrawRequest();

// The files that a terminating signal removes, one a slot: a report's new
// file while it waits for its place, and an old report kept aside until the
// new ones are all in place. An entry with `put_back_as` is renamed over
// that name instead, putting an old file back. The names are copied.
constexpr int kTemporaryFileSlots = 4;
// The slot taken, or -1 (nothing registered) when none is free or a name is
// longer than the handler can hold.
int RegisterTemporaryFile(const char* path, const char* put_back_as = nullptr);
// Changes what a registered slot's entry does; false (the slot then empty)
// for a name too long.
bool ChangeTemporaryFile(int slot, const char* path, const char* put_back_as = nullptr);
// Empties the slot (nothing for -1).
void ClearTemporaryFile(int slot);

// The modes that a terminating signal puts back on terminal `fd`, and that
// it wears while the process is stopped.
void RegisterTerminalModes(int fd, const termios& modes);
void ClearTerminalModes();

// The modes the program has set on the registered terminal, which SIGCONT
// puts back on. Register them before setting them.
void RegisterProgramModes(const termios& modes);

// The terminal `fd` that the screen is written to: a terminating signal
// writes the normal attribute to it, so that the shell's prompt after it
// does not inherit the screen's colours.
void RegisterScreenTerminal(int fd);
void ClearScreenTerminal();

// While one exists, the terminating signals are held back (delivered when it
// ends), so that creating or removing a temporary file and registering or
// clearing it are one step as far as the handlers can see.
class ProcessEndHeld {
 public:
  ProcessEndHeld();
  ~ProcessEndHeld();
  ProcessEndHeld(const ProcessEndHeld&) = delete;
  ProcessEndHeld& operator=(const ProcessEndHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace moltar

#endif  // MOLTAR_OS_POSIX_SIGNALS_H_
