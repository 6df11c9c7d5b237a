// The requests: what the program does instead of a run when its first word
// asks for something else.
//
// A command line of fewer than 22 words whose first word begins with "--"
// (or is "-h", or "/?" on Windows) is a request; with 22 words or more it is
// a run whatever its first word, so that a nightly job's parameters are
// never read as a request. The request table below
// is the one place a request is defined: its name, its file, the help's
// line for it and the function that carries it out. The dispatch finds the
// row and refuses an unknown name with one line on the standard error and
// exit code 1. A request that takes nothing but its file (or nothing at
// all) is refused there too when its words are not just that; a request
// that reads options of its own is handed all its words, which it reads in
// any order, and refuses what it does not take in the same way. The help lists the table, so a new
// row is a new request in every respect.
//
// A request writes its whole output once, through WriteRequestOutput: a
// failed write (a full disk, a closed pipe) is then its failure, "moltar:
// write error: REASON" and exit code 1, and a failure found before the
// output (a log that cannot be read) leaves the standard output empty.
#ifndef MOLTAR_RUN_REQUESTS_H_
#define MOLTAR_RUN_REQUESTS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/console.h"
#include "run/disk.h"

namespace moltar {

// What a request is handed.
struct RequestCall {
  // The words after the request's name: its file word alone for a request
  // that reads no options (none for one without a file), every word for
  // one that does.
  std::span<const std::string> words;
  Console& console;
  Disk& disk;
};

struct RequestRow {
  std::string_view name;        // "--figures"
  std::string_view short_name;  // another word for it ("-h"), or empty
  std::string_view file;        // the file word as the help names it ("LOGFILE"); empty when none
  std::string_view more;        // the words after it as the help shows them ("[-o OUTFILE]"),
                                // empty when it takes none
  std::string_view purpose;     // the help's line for it
  int (*carry_out)(const RequestCall& call);  // returns the exit code
};

// Every request, in the order the help lists them.
std::span<const RequestRow> RequestTable();

// True when the words ask for a request rather than a run.
bool AsksForRequest(const std::vector<std::string>& words);

// Carries out the request that the words (for which AsksForRequest holds)
// ask for, and returns the exit code. An unknown name: "moltar: unknown
// option --helpx (moltar --help lists them)"; a request without its file or
// with words it does not take: a line that says so; both exit code 1.
int CarryOutRequest(const std::vector<std::string>& words, Console& console, Disk& disk);

// Writes a request's whole output on the standard output, and returns the
// request's exit code: 0, or 1 after "moltar: write error: REASON" on the
// standard error when the output could not be written.
int WriteRequestOutput(Console& console, std::string_view output);

// The refusal of a request's words, for a request that reads options of its
// own: "moltar: WHAT (moltar --help lists them)" on the standard error, and
// the exit code 1 to return.
int RefuseRequest(Console& console, std::string_view what);

}  // namespace moltar

#endif  // MOLTAR_RUN_REQUESTS_H_
