// The two requests about a display file: show it as a caller's terminal
// would, and make a web page of it.
//
//   moltar --show FILE [--color=auto|always|never]
//   moltar --html FILE [-o OUTFILE]
//
// Both are rows of the request table (run/requests.h) and return the exit
// code. Their options may come before the file as well as after it, so
// each reads the file word together with the words after it. The file is
// read through the disk seam whole (at most kMaxDisplayFileSize bytes) and
// decoded by display/display.h, so nothing of it passes raw.
//
// --show where the console draws on a terminal draws through the console:
// the colours as the console's own attributes (unless --color=never), %CL
// clears the screen, %PA shows "Press a key..." at the cursor (over the
// row's start when it would not fit behind it), waits for a key and takes
// the prompt away again (no key to be had: it goes on; the break: it ends
// with 255).
// Elsewhere it writes the UTF-8 text as the request's output, coloured only
// with --color=always; the display codes do nothing there.
// --html writes the page as the request's output, or with -o replaces
// OUTFILE whole through the disk seam, so a web server never serves a part.
//
// A failure is one "moltar:" line on the standard error: a word the
// request does not take (exit code 1, as a refused command line), a file
// that cannot be read or a page that cannot be written (the error number,
// as a run gives it), a failing standard output ("moltar: write error:
// REASON", 1, as WriteRequestOutput gives it).
#ifndef MOLTAR_RUN_DISPLAY_REQUEST_H_
#define MOLTAR_RUN_DISPLAY_REQUEST_H_

#include <cstddef>
#include <string_view>

#include "run/requests.h"

namespace moltar {

// Far beyond any screen of a board; a larger file is refused, not decoded.
inline constexpr size_t kMaxDisplayFileSize = 4u << 20;

// The prompt of the pause code on a terminal.
inline constexpr std::string_view kPausePrompt = "Press a key...";

int ShowRequest(const RequestCall& call);
int HtmlRequest(const RequestCall& call);

}  // namespace moltar

#endif  // MOLTAR_RUN_DISPLAY_REQUEST_H_
