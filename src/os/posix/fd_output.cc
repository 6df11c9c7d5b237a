#include "os/posix/fd_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace moltar {

void WriteAllToFd(int fd, std::string_view bytes) {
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
      return;  // a closed pipe or fd: the rest is dropped
    }
  }
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

}  // namespace moltar
