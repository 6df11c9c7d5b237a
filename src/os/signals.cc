// The handlers share a few statics with the rest of the program. Each is
// written in an order that leaves it valid at every instant (the "present"
// flag is cleared before the data changes and set after, with signal fences
// so the compiler keeps that order), so a handler never sees half a path or
// half a termios. The break flag is a volatile sig_atomic_t
// written only by the SIGINT handler and ClearBreakRequest.
//
// The race-free wait holds SIGINT back, tests the flag, and lets ppoll drop
// the hold atomically for the duration of the wait: a SIGINT arriving after
// the test interrupts the wait instead of being missed until the next key.
#include "os/signals.h"

#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace moltar {
namespace {

volatile sig_atomic_t g_break_requested = 0;

constexpr size_t kTemporaryPathCapacity = 4096;
char g_temporary_path[kTemporaryPathCapacity];
volatile sig_atomic_t g_temporary_present = 0;

termios g_terminal_modes;
int g_terminal_fd = -1;
volatile sig_atomic_t g_terminal_present = 0;

constexpr int kTerminatingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

void OnInterrupt(int) { g_break_requested = 1; }

// Puts the terminal back, removes the temporary file and ends the process
// by the signal that arrived, with its default action.
void OnTermination(int signal_number) {
  if (g_terminal_present) tcsetattr(g_terminal_fd, TCSANOW, &g_terminal_modes);
  if (g_temporary_present) unlink(g_temporary_path);
  struct sigaction default_action;
  memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
}

void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A terminating handler runs with the other terminating signals held, so
  // two of them never restore and unlink at the same time.
  for (int s : kTerminatingSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

int64_t NowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void InstallSignalHandlers() {
  Install(SIGINT, OnInterrupt, SA_RESTART);
  for (int s : kTerminatingSignals) Install(s, OnTermination, 0);
  Install(SIGPIPE, SIG_IGN, 0);
}

bool BreakRequested() { return g_break_requested != 0; }

void ClearBreakRequest() { g_break_requested = 0; }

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

TerminationSignalsHeld::TerminationSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int s : kTerminatingSignals) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace moltar
