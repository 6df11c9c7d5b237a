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

#include "os/posix/console.h"
#include "support/termios_testing.h"

namespace moltar {
namespace {

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// What the tests of a handled signal share: a pseudo-terminal, a temporary
// file and a pipe on which a forked child says that it handles signals with
// a console on the terminal and the file registered. The destructor closes
// and removes them all.
struct HandledChild {
  int master = -1;
  int slave = -1;
  termios before{};
  std::string temporary = "/tmp/.moltar_signal_XXXXXX";
  int ready[2] = {-1, -1};
  pid_t pid = -1;

  HandledChild() = default;
  HandledChild(const HandledChild&) = delete;
  HandledChild& operator=(const HandledChild&) = delete;
  ~HandledChild() {
    unlink(temporary.c_str());
    for (const int fd : {master, slave, ready[0], ready[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  // Forks the child, which first runs `before_handlers`, then installs the
  // handlers, says it is ready, runs `when_ready` and waits for a signal.
  // True once the child is ready.
  template <class BeforeHandlers, class WhenReady>
  bool Start(BeforeHandlers before_handlers, WhenReady when_ready) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    if (tcgetattr(slave, &before) != 0) return false;
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    close(fd);
    if (pipe(ready) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      alarm(10);
      before_handlers();
      InstallSignalHandlers();
      OsConsole console(slave, slave);
      RegisterTemporaryFile(temporary.c_str());
      const char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      when_ready();
      for (;;) pause();
    }
    close(ready[1]);
    ready[1] = -1;
    char byte;
    return read(ready[0], &byte, 1) == 1;
  }

  // The child's status once it has ended.
  int Wait() const {
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
  }
};

void Nothing() {}

TEST(Signals, TerminationRestoresTheTerminalRemovesTheTemporaryFileAndEndsBySignal) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    HandledChild child;
    ASSERT_TRUE(child.Start(Nothing, Nothing)) << strsignal(signal_number);
    termios alive;
    ASSERT_EQ(0, tcgetattr(child.slave, &alive));
    EXPECT_EQ(0u, alive.c_lflag & ECHO) << strsignal(signal_number);
    kill(child.pid, signal_number);
    const int status = child.Wait();

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << strsignal(signal_number);
    termios after;
    ASSERT_EQ(0, tcgetattr(child.slave, &after));
    EXPECT_TRUE(test_support::SameModes(child.before, after)) << strsignal(signal_number);
    EXPECT_FALSE(Exists(child.temporary)) << strsignal(signal_number);
  }
}

// What the action installed before the program's own (a sanitizer's, say)
// does in the tests below: it says it ran, by its exit status.
constexpr int kPreviousActionRan = 42;

void PreviousFaultAction(int, siginfo_t*, void*) { _exit(kPreviousActionRan); }

TEST(Signals, AFaultSignalSentByAnotherProcessEndsAsTerminationDoes) {
  if (getenv("MOLTAR_UNDER_EMULATOR") != nullptr) {
    GTEST_SKIP() << "under qemu-user a SIGSEGV sent by kill may end the emulator, not reach "
                    "the program's handler";
  }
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
    HandledChild child;
    const auto install_previous = [&c] {
      struct sigaction previous;
      memset(&previous, 0, sizeof previous);
      previous.sa_sigaction = PreviousFaultAction;
      previous.sa_flags = SA_SIGINFO;
      sigemptyset(&previous.sa_mask);
      sigaction(c.signal_number, &previous, nullptr);
    };
    const auto fault = [&c] {
      if (c.sent_by_another) return;
      if (c.signal_number == SIGABRT) abort();
      void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (page == MAP_FAILED) _exit(2);
      *static_cast<volatile char*>(page) = 1;
    };
    ASSERT_TRUE(child.Start(install_previous, fault)) << c.name;
    if (c.sent_by_another) kill(child.pid, c.signal_number);
    const int status = child.Wait();

    termios after;
    ASSERT_EQ(0, tcgetattr(child.slave, &after));
    if (c.cleaned_up) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << c.name;
      EXPECT_TRUE(test_support::SameModes(child.before, after)) << c.name;
      EXPECT_FALSE(Exists(child.temporary)) << c.name;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kPreviousActionRan)
          << c.name << ": the action installed before did not run";
    }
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
      OsConsole console(-1, out[1]);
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
