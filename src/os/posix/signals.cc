// The handlers share a few statics with the rest of the program. Each is
// written in an order that leaves it valid at every instant (the "present"
// flag is cleared before the data changes and set after, with signal fences
// so the compiler keeps that order), so a handler never sees half a path or
// half a termios. The break and redraw flags are volatile sig_atomic_t
// written only by their handlers (and cleared by the one reader).
//
// The race-free wait holds SIGINT (and SIGCONT) back, tests the flags, and
// lets ppoll drop the hold atomically for the duration of the wait: a signal
// arriving after the test interrupts the wait instead of being missed until
// the next key.
//
// Every handler runs with SIGTTOU held, and asks tcgetpgrp before it writes
// to the terminal or sets its modes: a process in a background group would
// otherwise be stopped by SIGTTOU inside the handler, with the signal that
// was to end it held until someone brought it to the foreground.
//
// The stop handler puts the saved modes back, stops the process by the
// default action of the same signal and, once continued, installs itself
// again. The SIGCONT handler, not the stop handler, puts the program's modes
// back on, so a SIGSTOP (which no handler sees) is undone as well. A process
// group that no shell can continue (an orphaned one) has the stop discarded
// by the kernel; the handler then simply goes on.
//
// A fault signal's siginfo tells who sent it: si_code <= 0 (SI_USER,
// SI_QUEUE, SI_TKILL) comes from kill or its kin, and si_pid names the
// sender. One sent by another process is a request to end, handled as
// SIGTERM is; anything else (the kernel's report of a fault, the program's
// own abort) is handed to the action installed before ours, with the same
// siginfo and context, so a sanitizer's report is unchanged. The handler runs
// on the alternate stack when there is one (a sanitizer sets one up for
// stack overflows).
#include "os/posix/signals.h"

#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "os/console_codes.h"

namespace moltar {
namespace {

volatile sig_atomic_t g_break_requested = 0;
volatile sig_atomic_t g_redraw_requested = 0;

constexpr size_t kTemporaryPathCapacity = 4096;
// A file a terminating signal removes, or renames over `put_back_as`.
struct TemporaryEntry {
  char path[kTemporaryPathCapacity];
  char put_back_as[kTemporaryPathCapacity];
  volatile sig_atomic_t present;
};
TemporaryEntry g_temporaries[kTemporaryFileSlots];

termios g_terminal_modes;
int g_terminal_fd = -1;
volatile sig_atomic_t g_terminal_present = 0;

int g_screen_fd = -1;
volatile sig_atomic_t g_screen_present = 0;

termios g_program_modes;
volatile sig_atomic_t g_program_modes_present = 0;

// The stop handler's own installation, which it puts back once continued.
struct sigaction g_stop_action;

// The signals that report a fault, and the actions they had before ours.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
constexpr size_t kFaultSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];
struct sigaction g_fault_previous[kFaultSignalCount];

// The signals whose default action ends the process, but for the program's
// own faults; the real-time signals are added to the set below.
constexpr int kTerminatingSignals[] = {
    SIGTERM,   SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

const sigset_t& TerminatingSignals() {
  static const sigset_t set = [] {
    sigset_t s;
    sigemptyset(&s);
    for (int number : kTerminatingSignals) sigaddset(&s, number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&s, number);
    return s;
  }();
  return set;
}

void OnInterrupt(int) { g_break_requested = 1; }

// Whether a handler may act on terminal `fd` now: the process's group is the
// terminal's foreground group, or the terminal is not the process's
// controlling one (tcgetpgrp fails with ENOTTY), which no job control
// guards. The handlers run with SIGTTOU held, so a group put in the
// background just after this test is not stopped by what follows.
bool MayUseTerminal(int fd) {
  const int saved_errno = errno;
  const pid_t foreground = tcgetpgrp(fd);
  const bool may = foreground < 0 ? errno == ENOTTY : foreground == getpgrp();
  errno = saved_errno;
  return may;
}

void SetDefaultAction(int signal_number) {
  struct sigaction default_action;
  memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
}

void Unblock(int signal_number) {
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

// Writes the normal attribute to the screen's terminal, unless its output
// is held up (flow control, an unread pseudo-terminal): a dying process
// must not wait for that.
void WriteNormalAttribute() {
  if (!g_screen_present || !MayUseTerminal(g_screen_fd)) return;
  pollfd watched{g_screen_fd, POLLOUT, 0};
  if (poll(&watched, 1, 0) != 1 || (watched.revents & POLLOUT) == 0) return;
  const ssize_t ignored =
      write(g_screen_fd, kNormalAttributeCode.data(), kNormalAttributeCode.size());
  (void)ignored;
}

// Puts the terminal's saved modes back, when the process may.
void RestoreSavedModes() {
  if (g_terminal_present && MayUseTerminal(g_terminal_fd)) {
    tcsetattr(g_terminal_fd, TCSANOW, &g_terminal_modes);
  }
}

// Puts the screen and the terminal back, removes the temporary file and ends
// the process by the signal that arrived, with its default action.
void OnTermination(int signal_number) {
  WriteNormalAttribute();
  RestoreSavedModes();
  for (const TemporaryEntry& entry : g_temporaries) {
    if (!entry.present) continue;
    if (entry.put_back_as[0] != '\0') {
      rename(entry.path, entry.put_back_as);
    } else {
      unlink(entry.path);
    }
  }
  SetDefaultAction(signal_number);
  Unblock(signal_number);
  raise(signal_number);
}

int FaultIndex(int signal_number) {
  for (size_t i = 0; i < kFaultSignalCount; ++i) {
    if (kFaultSignals[i] == signal_number) return static_cast<int>(i);
  }
  return -1;
}

// A fault signal another process sent ends the run as SIGTERM does; the
// rest go to the action that was there before.
void OnFault(int signal_number, siginfo_t* info, void* context) {
  if (info != nullptr && info->si_code <= 0 && info->si_pid != getpid()) {
    OnTermination(signal_number);
    return;
  }
  const int index = FaultIndex(signal_number);
  if (index < 0) return;
  const struct sigaction& previous = g_fault_previous[index];
  sigaction(signal_number, &previous, nullptr);
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal_number, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal_number);
  } else if (info == nullptr || info->si_code <= 0 || signal_number == SIGTRAP ||
             signal_number == SIGSYS) {
    // The program's own raise or abort, or a trap that would not come again
    // from its instruction: sent again, now to the default action.
    Unblock(signal_number);
    raise(signal_number);
  }
  // Any other fault comes again from the same instruction as the handler
  // returns, and meets the default action with the kernel's own siginfo.
}

struct sigaction Action(void (*handler)(int), int flags) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  // A handler runs with the terminating signals and the stop held, so two of
  // them never restore and unlink at the same time, and with SIGTTOU held,
  // so that no use of the terminal stops it.
  action.sa_mask = TerminatingSignals();
  sigaddset(&action.sa_mask, SIGTSTP);
  sigaddset(&action.sa_mask, SIGTTOU);
  action.sa_flags = flags;
  return action;
}

bool IgnoredAtStart(int signal_number) {
  struct sigaction inherited;
  return sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN;
}

void OnStop(int signal_number) {
  const int saved_errno = errno;
  WriteNormalAttribute();
  RestoreSavedModes();
  SetDefaultAction(signal_number);
  Unblock(signal_number);
  raise(signal_number);
  // Continued: OnContinue has put the program's modes back on, if the
  // process is in the foreground. Held until the handler returns, so that a
  // second stop finds the handler installed again.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(signal_number, &g_stop_action, nullptr);
  errno = saved_errno;
}

// Continued, after a stop of any kind: in the foreground, the program's
// modes go back on (a shell put its own on meanwhile) and the screen is to
// be drawn again. Continued in the background, both wait for the SIGCONT
// that comes with the foreground.
void OnContinue(int) {
  const int saved_errno = errno;
  if (g_terminal_present && g_program_modes_present && MayUseTerminal(g_terminal_fd)) {
    tcsetattr(g_terminal_fd, TCSANOW, &g_program_modes);
  }
  if (g_screen_present && MayUseTerminal(g_screen_fd)) g_redraw_requested = 1;
  errno = saved_errno;
}

int64_t NowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void InstallSignalHandlers() {
  // No SA_RESTART: a read that waits for a slow file ends with EINTR, and
  // the reader acts on the break instead of waiting on.
  const struct sigaction interrupt = Action(OnInterrupt, 0);
  if (!IgnoredAtStart(SIGINT)) sigaction(SIGINT, &interrupt, nullptr);
  const struct sigaction termination = Action(OnTermination, 0);
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&TerminatingSignals(), number) == 1 && !IgnoredAtStart(number)) {
      sigaction(number, &termination, nullptr);
    }
  }
  struct sigaction fault = Action(nullptr, SA_SIGINFO | SA_ONSTACK);
  fault.sa_sigaction = OnFault;
  for (size_t i = 0; i < kFaultSignalCount; ++i) {
    if (sigaction(kFaultSignals[i], nullptr, &g_fault_previous[i]) == 0 &&
        g_fault_previous[i].sa_handler != SIG_IGN) {
      sigaction(kFaultSignals[i], &fault, nullptr);
    }
  }
  g_stop_action = Action(OnStop, SA_RESTART);
  if (!IgnoredAtStart(SIGTSTP)) sigaction(SIGTSTP, &g_stop_action, nullptr);
  const struct sigaction continued = Action(OnContinue, SA_RESTART);
  sigaction(SIGCONT, &continued, nullptr);
  const struct sigaction ignore = Action(SIG_IGN, 0);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

bool BreakRequested() { return g_break_requested != 0; }

InputWait WaitForInputOrBreak(int fd, int timeout_ms, bool wake_for_redraw) {
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  if (wake_for_redraw) sigaddset(&interrupt, SIGCONT);
  sigprocmask(SIG_BLOCK, &interrupt, &previous);
  sigset_t during_wait = previous;
  sigdelset(&during_wait, SIGINT);
  if (wake_for_redraw) sigdelset(&during_wait, SIGCONT);

  const int64_t deadline = timeout_ms < 0 ? 0 : NowMilliseconds() + timeout_ms;
  InputWait result = InputWait::kTimedOut;
  for (;;) {
    if (g_break_requested) {
      result = InputWait::kBreak;
      break;
    }
    if (wake_for_redraw && g_redraw_requested) {
      result = InputWait::kRedraw;
      break;
    }
    timespec limit{};
    if (timeout_ms >= 0) {
      const int64_t left = deadline - NowMilliseconds();
      if (left <= 0) break;
      limit.tv_sec = static_cast<time_t>(left / 1000);
      limit.tv_nsec = static_cast<long>(left % 1000) * 1000000L;
    }
    pollfd watched{fd, POLLIN, 0};
    const int ready = ppoll(&watched, 1, timeout_ms < 0 ? nullptr : &limit, &during_wait);
    if (ready > 0) {
      result = InputWait::kReadable;
      break;
    }
    if (ready == 0) break;
    // Anything but an interruption is for the read that follows to report.
    if (errno != EINTR) {
      result = InputWait::kReadable;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

bool TakeRedrawRequest() {
  if (!g_redraw_requested) return false;
  g_redraw_requested = 0;
  return true;
}

bool ChangeTemporaryFile(int slot, const char* path, const char* put_back_as) {
  TemporaryEntry& entry = g_temporaries[slot];
  entry.present = 0;
  const size_t length = strlen(path);
  const size_t put_back_length = put_back_as == nullptr ? 0 : strlen(put_back_as);
  if (length >= kTemporaryPathCapacity || put_back_length >= kTemporaryPathCapacity) return false;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  memcpy(entry.path, path, length + 1);
  memcpy(entry.put_back_as, put_back_length == 0 ? "" : put_back_as, put_back_length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  entry.present = 1;
  return true;
}

int RegisterTemporaryFile(const char* path, const char* put_back_as) {
  for (int slot = 0; slot < kTemporaryFileSlots; ++slot) {
    if (g_temporaries[slot].present) continue;
    return ChangeTemporaryFile(slot, path, put_back_as) ? slot : -1;
  }
  return -1;
}

void ClearTemporaryFile(int slot) {
  if (slot >= 0) g_temporaries[slot].present = 0;
}

void RegisterTerminalModes(int fd, const termios& modes) {
  g_terminal_present = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_terminal_modes = modes;
  g_terminal_fd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_terminal_present = 1;
}

void ClearTerminalModes() {
  g_terminal_present = 0;
  g_program_modes_present = 0;
}

void RegisterProgramModes(const termios& modes) {
  g_program_modes_present = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_program_modes = modes;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_program_modes_present = 1;
}

void RegisterScreenTerminal(int fd) {
  g_screen_present = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_screen_fd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_screen_present = 1;
}

void ClearScreenTerminal() { g_screen_present = 0; }

ProcessEndHeld::ProcessEndHeld() { sigprocmask(SIG_BLOCK, &TerminatingSignals(), &previous_); }

ProcessEndHeld::~ProcessEndHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace moltar
