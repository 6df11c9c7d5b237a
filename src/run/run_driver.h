// The run driver: the program's one straight sequence from start to exit.
//
// It shows the banner, refuses a short command line (exit code 1), captures
// the parameters, waits for Esc, reads the board's title and the transfer
// log, writes the two report files and ends with "Operation Complete"; a
// first word that asks for a request (requests.h) has that carried out
// instead. Every
// screen and file access goes through the Console and Disk seams. A failed
// file operation ends the run with its error number as the exit code and its
// reason on the standard error; a break request ends it with 255. Warnings
// about the input go to the standard error when the run ends.
#ifndef MOLTAR_RUN_RUN_DRIVER_H_
#define MOLTAR_RUN_RUN_DRIVER_H_

#include <string>
#include <vector>

#include "run/console.h"
#include "run/disk.h"

namespace moltar {

// Runs once over the program's arguments (without its own name) and returns
// the exit code.
int RunDriver(const std::vector<std::string>& arguments, Console& console, Disk& disk);

}  // namespace moltar

#endif  // MOLTAR_RUN_RUN_DRIVER_H_
