// The handlers share a few statics with the rest of the program. Each is
// written in an order that leaves it valid at every instant (the "present"
// flag is cleared before the data changes and set after, with signal fences
// so the compiler keeps that order), so a handler never sees half a path or
// half a termios. The break flag is a volatile sig_atomic_t written only by
// the SIGINT handler.
//
// The race-free wait holds SIGINT back, tests the flag, and lets ppoll drop
// the hold atomically for the duration of the wait: a SIGINT arriving after
// the test interrupts the wait instead of being missed until the next key.
//
// The stop handler is the classic one: it takes the modes in force, puts the
// saved ones back, stops the process by the default action of the same
// signal, and once continued puts the modes it took back on. A process group
// that no shell can continue (an orphaned one) has the stop discarded by the
// kernel; the handler then simply goes on, and the modes are back at once.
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

constexpr size_t kTemporaryPathCapacity = 4096;
char g_temporary_path[kTemporaryPathCapacity];
volatile sig_atomic_t g_temporary_present = 0;

termios g_terminal_modes;
int g_terminal_fd = -1;
volatile sig_atomic_t g_terminal_present = 0;

int g_screen_fd = -1;
volatile sig_atomic_t g_screen_present = 0;

// The modes in force when SIGTSTP arrived, written by its handler only, and
// the handler's own installation, which it puts back once continued.
termios g_modes_at_stop;
struct sigaction g_stop_action;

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
  if (!g_screen_present) return;
  pollfd watched{g_screen_fd, POLLOUT, 0};
  if (poll(&watched, 1, 0) != 1 || (watched.revents & POLLOUT) == 0) return;
  const ssize_t ignored =
      write(g_screen_fd, kNormalAttributeCode.data(), kNormalAttributeCode.size());
  (void)ignored;
}

// Puts the screen and the terminal back, removes the temporary file and ends
// the process by the signal that arrived, with its default action.
void OnTermination(int signal_number) {
  WriteNormalAttribute();
  if (g_terminal_present) tcsetattr(g_terminal_fd, TCSANOW, &g_terminal_modes);
  if (g_temporary_present) unlink(g_temporary_path);
  SetDefaultAction(signal_number);
  Unblock(signal_number);
  raise(signal_number);
}

struct sigaction Action(void (*handler)(int), int flags) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  // A handler runs with the terminating signals and the stop held, so two of
  // them never restore and unlink at the same time.
  action.sa_mask = TerminatingSignals();
  sigaddset(&action.sa_mask, SIGTSTP);
  action.sa_flags = flags;
  return action;
}

bool IgnoredAtStart(int signal_number) {
  struct sigaction inherited;
  return sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN;
}

void OnStop(int signal_number) {
  const int saved_errno = errno;
  const bool give_back = g_terminal_present && tcgetattr(g_terminal_fd, &g_modes_at_stop) == 0;
  if (give_back) tcsetattr(g_terminal_fd, TCSANOW, &g_terminal_modes);
  SetDefaultAction(signal_number);
  Unblock(signal_number);
  raise(signal_number);
  // Continued. Continued in the background, setting the modes stops the
  // process again (SIGTTOU) until it is brought to the foreground, as job
  // control wants.
  if (give_back) tcsetattr(g_terminal_fd, TCSANOW, &g_modes_at_stop);
  // Held until the handler returns, so that a second stop finds the handler
  // installed again.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(signal_number, &g_stop_action, nullptr);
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
  sigaction(SIGINT, &interrupt, nullptr);
  const struct sigaction termination = Action(OnTermination, 0);
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&TerminatingSignals(), number) == 1 && !IgnoredAtStart(number)) {
      sigaction(number, &termination, nullptr);
    }
  }
  g_stop_action = Action(OnStop, SA_RESTART);
  if (!IgnoredAtStart(SIGTSTP)) sigaction(SIGTSTP, &g_stop_action, nullptr);
  const struct sigaction ignore = Action(SIG_IGN, 0);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

bool BreakRequested() { return g_break_requested != 0; }

InputWait WaitForInputOrBreak(int fd, int timeout_ms) {
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &previous);
  sigset_t during_wait = previous;
  sigdelset(&during_wait, SIGINT);

  const int64_t deadline = timeout_ms < 0 ? 0 : NowMilliseconds() + timeout_ms;
  InputWait result = InputWait::kTimedOut;
  for (;;) {
    if (g_break_requested) {
      result = InputWait::kBreak;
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

bool RegisterTemporaryFile(const char* path) {
  const size_t length = strlen(path);
  g_temporary_present = 0;
  if (length >= kTemporaryPathCapacity) return false;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  memcpy(g_temporary_path, path, length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_temporary_present = 1;
  return true;
}

void ClearTemporaryFile() { g_temporary_present = 0; }

void RegisterTerminalModes(int fd, const termios& modes) {
  g_terminal_present = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_terminal_modes = modes;
  g_terminal_fd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_terminal_present = 1;
}

void ClearTerminalModes() { g_terminal_present = 0; }

void RegisterScreenTerminal(int fd) {
  g_screen_present = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_screen_fd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_screen_present = 1;
}

void ClearScreenTerminal() { g_screen_present = 0; }

TerminationSignalsHeld::TerminationSignalsHeld() {
  sigprocmask(SIG_BLOCK, &TerminatingSignals(), &previous_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace moltar
