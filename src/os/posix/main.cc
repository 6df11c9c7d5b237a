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
// process early.
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "os/posix/console.h"
#include "os/posix/disk.h"
#include "os/posix/fd_output.h"
#include "os/posix/signals.h"
#include "run/run_driver.h"
#include "run/transcript_console.h"

int main(int argc, char** argv) {
  moltar::ReserveStandardDescriptors();
  moltar::InstallSignalHandlers();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  int exit_code;
  const bool on_screen = moltar::IsTerminal(1);
  const int prompt_fd = on_screen ? -1 : moltar::PromptDescriptor();
  {
    moltar::PromptLine prompt(prompt_fd);
    moltar::OsConsole terminal(0, on_screen ? 1 : -1, prompt_fd >= 0 ? &prompt : nullptr);
    moltar::FdSink standard_output(1);
    moltar::TranscriptConsole transcript(terminal, standard_output,
                                         moltar::TranscriptHeading(std::time(nullptr)),
                                         prompt_fd >= 0 ? &prompt : nullptr);
    moltar::Console& console = on_screen ? static_cast<moltar::Console&>(terminal) : transcript;
    moltar::OsDisk disk;
    exit_code = moltar::RunDriver(arguments, console, disk);
  }
  if (prompt_fd > 2) close(prompt_fd);
  return exit_code;
}
