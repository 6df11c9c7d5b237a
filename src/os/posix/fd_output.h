// Writing the screen's bytes to a file descriptor, whatever it is.
//
// WriteAllToFd writes every byte through interrupted and short writes, and
// waits on a descriptor left non-blocking by whoever started the program as
// a blocking one would. Any other failure (a full disk, a closed pipe, a
// closed or bad descriptor) drops the rest and is returned: the screen
// ignores it, being a courtesy; a request's output and a transcript report
// it.
#ifndef MOLTAR_OS_POSIX_FD_OUTPUT_H_
#define MOLTAR_OS_POSIX_FD_OUTPUT_H_

#include <string>
#include <string_view>

#include "run/transcript_console.h"

namespace moltar {

// 0 when every byte was written, otherwise the errno of the failed write.
int WriteAllToFd(int fd, std::string_view bytes);

// True when `fd` is a terminal.
bool IsTerminal(int fd);

// True when `fd` and `other` are the same terminal device.
bool SameTerminal(int fd, int other);

// Where the prompt is shown to the person at the terminal of standard input
// while standard output goes elsewhere (a file, a pipe): descriptor 2 when
// it is that same terminal, else /dev/tty opened for writing when standard
// input's terminal is the session's controlling one; -1 when standard input
// is no terminal or there is nowhere to write. A descriptor above 2 is the
// caller's to close.
int PromptDescriptor();

// The failure of WriteAllToFd with the system's reason; kNoError for 0.
FileError WriteFailure(int os_error);

// A transcript's output on a file descriptor.
class FdSink final : public TextSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  FileError Write(std::string_view bytes) override {
    return WriteFailure(WriteAllToFd(fd_, bytes));
  }

 private:
  int fd_;
};

// The prompt on the terminal of the person who types the key, while the
// script goes elsewhere: written as it comes, and its unfinished line kept,
// so that it can be shown again once a shell has written over it.
class PromptLine final : public TextSink {
 public:
  explicit PromptLine(int fd) : fd_(fd) {}
  FileError Write(std::string_view bytes) override;
  // The unfinished line again, from the start of the terminal's line.
  void ShowAgain();
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string line_;  // what was written since the last line feed
};

}  // namespace moltar

#endif  // MOLTAR_OS_POSIX_FD_OUTPUT_H_
