#include "os/posix/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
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
