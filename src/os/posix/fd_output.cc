/*
 * Writes bytes to a descriptor in full and finds the terminal where a prompt can be seen.
 * PromptLine sends its bytes through WriteAllToFd and keeps the unfinished line for ShowAgain.
 * PromptDescriptor relies on the two terminal checks.
 */
#include "os/posix/fd_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "os/posix/file_error.h"

namespace moltar {

int WriteAllToFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd watched{fd, POLLOUT, 0};
      // Waits without a time limit until the descriptor takes bytes again, instead of spinning on
      // EAGAIN.
      poll(&watched, 1, -1);
    } else {
      return written < 0 ? errno : EIO;  // a full disk, a closed pipe or fd
    }
  }
  return 0;
}

FileError WriteFailure(int os_error) { return SystemFailure(os_error, true); }

FileError PromptLine::Write(std::string_view bytes) {
  const int written = WriteAllToFd(fd_, bytes);
  const size_t line_feed = bytes.rfind('\n');
  // After "ab\ncd" the kept line is "cd"; a following "ef" makes it "cdef". It is kept even when
  // the write failed.
  if (line_feed != std::string_view::npos) {
    line_.assign(bytes.substr(line_feed + 1));
  } else {
    line_ += bytes;
  }
  return WriteFailure(written);
}

void PromptLine::ShowAgain() {
  if (!line_.empty()) WriteAllToFd(fd_, "\r" + line_);
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool SameTerminal(int fd, int other) {
  struct stat first;
  struct stat second;
  // st_rdev names the device itself, so two paths to one terminal compare equal.
  return IsTerminal(fd) && IsTerminal(other) && fstat(fd, &first) == 0 &&
         fstat(other, &second) == 0 && first.st_rdev == second.st_rdev;
}

int PromptDescriptor() {
  if (!IsTerminal(0)) return -1;
  if (SameTerminal(2, 0)) return 2;
  // /dev/tty is the session's controlling terminal; it is the terminal of
  // standard input when that terminal's session is this one.
  const pid_t session = getsid(0);
  if (session < 0 || tcgetsid(0) != session) return -1;
  // O_NOCTTY keeps the open from changing the controlling terminal.
  return open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

}  // namespace moltar
