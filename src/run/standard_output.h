// The standard output seam: where a request that prints its result (a
// display file's text, a web page) writes it.
//
// Unlike the console, which is a courtesy to the person watching, this is
// the result itself: every byte reaches it or the write fails, with the
// system's reason, and the request ends in failure (a full disk, a closed
// pipe). The operating-system layer realises it on descriptor 1 or the
// standard output handle; the tests record it.
#ifndef MOLTAR_RUN_STANDARD_OUTPUT_H_
#define MOLTAR_RUN_STANDARD_OUTPUT_H_

#include <string_view>

#include "run/disk.h"

namespace moltar {

class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  // True when it is a terminal (a console on Windows): the console then
  // draws on it, and nothing is written here.
  virtual bool IsTerminal() = 0;
  // Writes all of `bytes`, or fails with the system's reason.
  virtual FileError Write(std::string_view bytes) = 0;
};

}  // namespace moltar

#endif  // MOLTAR_RUN_STANDARD_OUTPUT_H_
