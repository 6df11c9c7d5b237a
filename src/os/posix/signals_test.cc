#include "os/posix/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "os/posix/terminal_console.h"
#include "support/termios_testing.h"

namespace moltar {
namespace {

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

TEST(Signals, TerminationRestoresTheTerminalRemovesTheTemporaryFileAndEndsBySignal) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    int master, slave;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    termios before;
    ASSERT_EQ(0, tcgetattr(slave, &before));
    std::string temporary = "/tmp/.moltar_signal_XXXXXX";
    const int fd = mkstemp(temporary.data());
    ASSERT_LE(0, fd);
    close(fd);
    int ready[2];
    ASSERT_EQ(0, pipe(ready));

    const pid_t child = fork();
    ASSERT_LE(0, child);
    if (child == 0) {
      alarm(10);
      InstallSignalHandlers();
      TerminalConsole console(slave, slave);
      RegisterTemporaryFile(temporary.c_str());
      const char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    termios alive;
    ASSERT_EQ(0, tcgetattr(slave, &alive));
    EXPECT_EQ(0u, alive.c_lflag & ECHO) << strsignal(signal_number);
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << strsignal(signal_number);
    termios after;
    ASSERT_EQ(0, tcgetattr(slave, &after));
    EXPECT_TRUE(SameModes(before, after)) << strsignal(signal_number);
    EXPECT_FALSE(Exists(temporary)) << strsignal(signal_number);
    unlink(temporary.c_str());
    close(ready[0]);
    close(master);
    close(slave);
  }
}

// What the action installed before the program's own (a sanitizer's, say)
// does in the tests below: it says it ran, by its exit status.
constexpr int kPreviousActionRan = 42;

void PreviousFaultAction(int, siginfo_t*, void*) { _exit(kPreviousActionRan); }

TEST(Signals, AFaultSignalSentByAnotherProcessEndsAsTerminationDoes) {
  // The process is sound when another one sends SIGSEGV: the terminal and
  // the temporary file are seen to as for SIGTERM, and it dies of SIGSEGV.
  // A real fault, and the process's own abort, go to the action installed
  // before instead.
  const struct {
    const char* name;
    int signal_number;
    bool sent_by_another;  // else the child makes it itself
    bool cleaned_up;
  } cases[] = {
      {"SIGSEGV sent by kill", SIGSEGV, true, true},
      {"SIGABRT sent by kill", SIGABRT, true, true},
      {"a real SIGSEGV (a write to a page without access)", SIGSEGV, false, false},
      {"the process's own SIGABRT (abort)", SIGABRT, false, false},
  };
  for (const auto& c : cases) {
    int master, slave;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    termios before;
    ASSERT_EQ(0, tcgetattr(slave, &before));
    std::string temporary = "/tmp/.moltar_fault_XXXXXX";
    const int fd = mkstemp(temporary.data());
    ASSERT_LE(0, fd);
    close(fd);
    int ready[2];
    ASSERT_EQ(0, pipe(ready));

    const pid_t child = fork();
    ASSERT_LE(0, child);
    if (child == 0) {
      alarm(10);
      struct sigaction previous;
      memset(&previous, 0, sizeof previous);
      previous.sa_sigaction = PreviousFaultAction;
      previous.sa_flags = SA_SIGINFO;
      sigemptyset(&previous.sa_mask);
      sigaction(c.signal_number, &previous, nullptr);
      InstallSignalHandlers();
      TerminalConsole console(slave, slave);
      RegisterTemporaryFile(temporary.c_str());
      const char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      if (!c.sent_by_another) {
        if (c.signal_number == SIGABRT) abort();
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) _exit(2);
        *static_cast<volatile char*>(page) = 1;
      }
      for (;;) pause();
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(1, read(ready[0], &byte, 1)) << c.name;
    if (c.sent_by_another) kill(child, c.signal_number);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));

    termios after;
    ASSERT_EQ(0, tcgetattr(slave, &after));
    if (c.cleaned_up) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << c.name;
      EXPECT_TRUE(SameModes(before, after)) << c.name;
      EXPECT_FALSE(Exists(temporary)) << c.name;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kPreviousActionRan)
          << c.name << ": the action installed before did not run";
    }
    unlink(temporary.c_str());
    close(ready[0]);
    close(master);
    close(slave);
  }
}

TEST(Signals, AClosedOutputPipeDoesNotEndTheProcess) {
  int out[2];
  ASSERT_EQ(0, pipe(out));
  close(out[0]);
  const pid_t child = fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    InstallSignalHandlers();
    {
      TerminalConsole console(-1, out[1]);
      console.WriteText("screen");
      console.LineBreak();
      console.WriteStandardOutput("message");
    }
    _exit(7);
  }
  close(out[1]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(7, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace
}  // namespace moltar
