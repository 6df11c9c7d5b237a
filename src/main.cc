// moltar: transfer statistics for a bulletin-board system.
//
// Installs the signal handlers, makes the terminal console and the disk, and
// hands the arguments to the run driver. The console's destructor puts the
// terminal's modes back, so every way out of the run returns through here
// rather than ending the process early.
#include <string>
#include <vector>

#include "os/posix_disk.h"
#include "os/signals.h"
#include "os/terminal_console.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  moltar::ReserveStandardDescriptors();
  moltar::InstallSignalHandlers();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  int exit_code;
  {
    moltar::TerminalConsole console;
    moltar::PosixDisk disk;
    exit_code = moltar::RunDriver(arguments, console, disk);
  }
  return exit_code;
}
