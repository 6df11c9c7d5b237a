// The reference of a whole run: from the command line's arguments and the
// files it reads to the exit code and the report files it writes. The
// console's script is left out but for the number of log lines read.
//
// Guarantees: knows the exits of a run whose files can be read as a whole
// (the usage message, a request, a missing board file or log, a short board
// file, a byte sum that overflows, a completed run), not the faults of a
// disk; and the JSON of the --figures request. The words are read as on
// Linux: "/?" is no request for the help.
#ifndef MOLTAR_TESTING_REFERENCE_RUN_H_
#define MOLTAR_TESTING_REFERENCE_RUN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moltar::reference {

inline constexpr size_t kRecordSize = 9471;
inline constexpr size_t kTitleOffset = 369;  // the length byte; the title follows it

inline constexpr int kExitUsage = 1;  // fewer than 22 words

// True for fewer than 22 words of which the first begins with "--" or is
// "-h": a request, never a run. "--help", "-h" and "--version" alone end
// with 0 and read no file; "--figures" and one more word, its log, reads
// only that log; any other request is refused with kExitUsage.
bool AsksForRequest(const std::vector<std::string>& words);
inline constexpr int kExitFileNotFound = 2;
inline constexpr int kExitShortBoardFile = 100;
inline constexpr int kExitOverflow = 205;

// The board's name in a board file of at least one record: at most 40 of
// the bytes that the length byte counts.
std::string BoardTitle(std::string_view record);

// The whole content of a file, or nothing when there is no such file.
using FileReader = std::function<std::optional<std::string>(const std::string& name)>;

struct Outcome {
  int exit_code = 0;
  // The lines read from the log (the last "Reading Line #" count); nothing
  // when the run ended before the log.
  std::optional<uint64_t> lines;
  // The files written, in order, with their whole content: the .ans and
  // the .asc file after a completed run, none otherwise.
  std::vector<std::pair<std::string, std::string>> reports;
  // What --figures prints: one line of JSON when it ends with 0, nothing
  // otherwise. Its byte totals are written as "%.17g" writes them.
  std::string figures_json;
};

Outcome Run(const std::vector<std::string>& arguments, const FileReader& read_file);

}  // namespace moltar::reference

#endif  // MOLTAR_TESTING_REFERENCE_RUN_H_
