// Writing the screen's bytes to a file descriptor, whatever it is.
//
// WriteAllToFd writes every byte through interrupted and short writes, and
// waits on a descriptor left non-blocking by whoever started the program as
// a blocking one would. Any other failure (a closed pipe, a closed or bad
// descriptor) drops the rest without a word: the screen is a courtesy, the
// files and the exit code are the result.
#ifndef MOLTAR_OS_POSIX_FD_OUTPUT_H_
#define MOLTAR_OS_POSIX_FD_OUTPUT_H_

#include <string_view>

#include "run/standard_output.h"
#include "run/transcript_console.h"

namespace moltar {

void WriteAllToFd(int fd, std::string_view bytes);

// True when `fd` is a terminal.
bool IsTerminal(int fd);

// Where the prompt is shown to the person at the terminal of standard input
// while standard output goes elsewhere (a file, a pipe): descriptor 2 when
// it is that same terminal, else /dev/tty opened for writing when standard
// input's terminal is the session's controlling one; -1 when standard input
// is no terminal or there is nowhere to write. A descriptor above 2 is the
// caller's to close.
int PromptDescriptor();

// A transcript's output on a file descriptor.
class FdSink final : public TextSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override { WriteAllToFd(fd_, bytes); }

 private:
  int fd_;
};

// A request's result on a file descriptor: every byte written, through
// interrupted and short writes as WriteAllToFd does, or the failure with
// the system's words (a full disk, a closed pipe, a bad descriptor).
class FdStandardOutput final : public StandardOutput {
 public:
  explicit FdStandardOutput(int fd) : fd_(fd) {}
  bool IsTerminal() override;
  FileError Write(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace moltar

#endif  // MOLTAR_OS_POSIX_FD_OUTPUT_H_
