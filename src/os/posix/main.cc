// moltar: transfer statistics for a bulletin-board system.
//
// Installs the signal handlers, makes the console and the disk, and hands the
// arguments to the run driver. On a terminal the script is drawn there;
// otherwise (a nightly job's log, a pipe) it is written as a plain
// transcript, headed by the date and the version, and the terminal console
// only gives the keys; when those come from a terminal, the prompt is shown
// on that terminal too, so that the person at it sees what the run waits
// for, and again after the run was stopped and continued there. The console's destructor puts the
// terminal's modes back, so every way out of the run returns through here rather than ending the
// process early. A request to show a display file or make a page of it goes its own way.
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "os/posix/disk.h"
#include "os/posix/fd_output.h"
#include "os/posix/signals.h"
#include "os/posix/terminal_console.h"
#include "run/display_request.h"
#include "run/parameters.h"
#include "run/run_driver.h"
#include "run/transcript_console.h"

namespace {

// --show and --html: no script, no transcript. The console draws only for
// --show on a terminal, and then takes its keys from standard input;
// otherwise it only gives the standard error.
int DisplayRequest(moltar::Request request, const std::vector<std::string>& words) {
  const bool on_screen = request == moltar::Request::kShow && moltar::IsTerminal(1);
  moltar::TerminalConsole console(on_screen ? 0 : -1, on_screen ? 1 : -1);
  moltar::FdStandardOutput output(1);
  moltar::PosixDisk disk;
  return request == moltar::Request::kShow ? moltar::ShowRequest(words, console, disk, output)
                                           : moltar::HtmlRequest(words, console, disk, output);
}

}  // namespace

int main(int argc, char** argv) {
  moltar::ReserveStandardDescriptors();
  moltar::InstallSignalHandlers();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const std::vector<std::string> words = moltar::SplitWords(arguments);
  const moltar::Request request = moltar::ReadRequest(words);
  if (request == moltar::Request::kShow || request == moltar::Request::kHtml) {
    return DisplayRequest(request, words);
  }
  int exit_code;
  const bool on_screen = moltar::IsTerminal(1);
  const int prompt_fd = on_screen ? -1 : moltar::PromptDescriptor();
  {
    moltar::PromptLine prompt(prompt_fd);
    moltar::TerminalConsole terminal(0, on_screen ? 1 : -1, prompt_fd >= 0 ? &prompt : nullptr);
    moltar::FdSink standard_output(1);
    moltar::TranscriptConsole transcript(terminal, standard_output,
                                         moltar::TranscriptHeading(std::time(nullptr)),
                                         prompt_fd >= 0 ? &prompt : nullptr);
    moltar::Console& console = on_screen ? static_cast<moltar::Console&>(terminal) : transcript;
    moltar::PosixDisk disk;
    exit_code = moltar::RunDriver(arguments, console, disk);
  }
  if (prompt_fd > 2) close(prompt_fd);
  return exit_code;
}
