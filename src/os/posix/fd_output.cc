#include "os/posix/fd_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace moltar {

namespace {

// Writes every byte; the errno of the write that failed, or 0. A write that
// takes nothing without an error counts as a full device.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd watched{fd, POLLOUT, 0};
      poll(&watched, 1, -1);
    } else {
      return written < 0 ? errno : ENOSPC;
    }
  }
  return 0;
}

}  // namespace

void WriteAllToFd(int fd, std::string_view bytes) {
  WriteAll(fd, bytes);  // a closed pipe or fd: the rest is dropped
}

bool FdStandardOutput::IsTerminal() { return ::moltar::IsTerminal(fd_); }

FileError FdStandardOutput::Write(std::string_view bytes) {
  const int os_error = WriteAll(fd_, bytes);
  if (os_error == 0) return kNoError;
  FileError error(kDiskWriteError);
  error.reason = std::strerror(os_error);
  return error;
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

namespace {

// True when `fd` is the terminal device that descriptor 0 is.
bool SameTerminalAsInput(int fd) {
  struct stat input;
  struct stat other;
  return IsTerminal(fd) && fstat(0, &input) == 0 && fstat(fd, &other) == 0 &&
         input.st_rdev == other.st_rdev;
}

}  // namespace

int PromptDescriptor() {
  if (!IsTerminal(0)) return -1;
  if (SameTerminalAsInput(2)) return 2;
  // /dev/tty is the session's controlling terminal; it is the terminal of
  // standard input when that terminal's session is this one.
  const pid_t session = getsid(0);
  if (session < 0 || tcgetsid(0) != session) return -1;
  return open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

}  // namespace moltar
