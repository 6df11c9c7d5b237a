// The request table and its dispatch, and the two requests that read no
// file: the help and the version.
//
// The help is plain text for a terminal or a pipe alike: no screen is
// cleared, nothing is coloured, no banner or date is shown. Its parameter
// table takes the colours' meanings from the colour roles' own names, and
// its list of requests from the table, so neither can drift from what the
// program does.
#include "run/requests.h"

#include <array>

#include "colour/colour.h"
#include "run/diagnostics.h"
#include "run/display_request.h"
#include "run/error_number.h"
#include "run/figures_request.h"
#include "run/parameters.h"
#include "run/version.h"
#include "text/shown_name.h"

namespace moltar {
namespace {

// Where the manual is: the man page, or on Windows the two copies that the
// zip carries beside the program.
#if defined(_WIN32)
constexpr std::string_view kManualPlace =
    "moltar-manual.html and moltar-manual.txt, beside moltar.exe";
#else
constexpr std::string_view kManualPlace = "man moltar";
#endif

// A request line's synopsis is padded to this width; a longer one has its
// purpose on the next line.
constexpr size_t kSynopsisWidth = 30;

int ShowHelp(const RequestCall& call);
int ShowVersion(const RequestCall& call);

constexpr std::array kRequests = {
    RequestRow{"--help", "-h", "", "", "this text", ShowHelp},
    RequestRow{"--version", "", "", "", "the version, on one line", ShowVersion},
    RequestRow{"--figures", "", "LOGFILE", "", "the log's six tallies as JSON, without a run",
               ReportFigures},
    RequestRow{"--show", "", "FILE", "[--color=auto|always|never]",
               "a display file as a caller's terminal shows it", ShowRequest},
    RequestRow{"--html", "", "FILE", "[-o OUTFILE]", "a web page of a display file", HtmlRequest},
};

// "--help, -h" (and "/?" on Windows), "--figures LOGFILE".
std::string Synopsis(const RequestRow& row) {
  std::string text = "moltar " + std::string(row.name);
  if (!row.short_name.empty()) text += ", " + std::string(row.short_name);
  if (row.carry_out == ShowHelp && kSlashQuestionAsksForHelp) text += ", /?";
  if (!row.file.empty()) text += " " + std::string(row.file);
  if (!row.more.empty()) text += " " + std::string(row.more);
  return text;
}

const RequestRow* FindRequest(std::string_view word) {
  if (kSlashQuestionAsksForHelp && word == "/?") word = "--help";
  for (const RequestRow& row : kRequests) {
    if (word == row.name || (!row.short_name.empty() && word == row.short_name)) return &row;
  }
  return nullptr;
}

// "   4  C1          the frame": a parameter's position, its word, its meaning.
std::string ParameterLine(size_t position, std::string_view word, std::string_view meaning) {
  std::string line = position < 10 ? "   " : "  ";
  line += std::to_string(position) + "  " + std::string(word);
  line.append(line.size() < 18 ? 18 - line.size() : 1, ' ');
  return line + std::string(meaning) + "\n";
}

int ShowHelp(const RequestCall& call) {
  std::string text =
      "Usage: moltar BOARDDIR LOGFILE REPORTBASE C1 ... C17 BACKGROUND PAUSE\n"
      "       moltar REQUEST\n"
      "\n"
      "Reads the board's transfer log and, once Esc is pressed, writes its\n"
      "statistics table into REPORTBASE.ans (coloured) and REPORTBASE.asc.\n"
      "\n"
      "The 22 parameters (words are divided at blanks; colours are 0 to 15):\n";
  text += ParameterLine(1, "BOARDDIR", "the board's directory with its final separator: /bbs/");
  text += ParameterLine(2, "LOGFILE", "the transfer log");
  text += ParameterLine(3, "REPORTBASE", "the report files without their endings .ans and .asc");
  for (int role = 1; role <= kColourRoleCount; ++role) {
    text += ParameterLine(static_cast<size_t>(role) + 3, "C" + std::to_string(role),
                          ColourRoleName(role));
  }
  text += ParameterLine(21, "BACKGROUND", "the background colour, 0 to 7");
  text += ParameterLine(22, "PAUSE", "/yes ends both files with the pause code %PA");
  text += "\nRequests, instead of the 22 parameters:\n";
  for (const RequestRow& row : kRequests) {
    std::string line = "  " + Synopsis(row);
    if (line.size() + 2 > kSynopsisWidth) {
      line += "\n";
      line.append(kSynopsisWidth, ' ');
    } else {
      line.append(kSynopsisWidth - line.size(), ' ');
    }
    text += line + std::string(row.purpose) + "\n";
  }
  text +=
      "\nExit codes: 0 done, 1 a wrong command line, 255 a break; any other is the\n"
      "error number of a failed file operation.\n";
  text += "The manual: " + std::string(kManualPlace) + "\n";
  return WriteRequestOutput(call.console, text);
}

int ShowVersion(const RequestCall& call) {
  return WriteRequestOutput(call.console, VersionText() + "\n");
}

}  // namespace

std::span<const RequestRow> RequestTable() { return kRequests; }

bool AsksForRequest(const std::vector<std::string>& words) {
  if (words.empty() || words.size() >= kParameterCount) return false;
  const std::string& first = words.front();
  return first.starts_with("--") || FindRequest(first) != nullptr;
}

int CarryOutRequest(const std::vector<std::string>& words, Console& console, Disk& disk) {
  const std::string& name = words.front();
  const RequestRow* row = FindRequest(name);
  if (row == nullptr) return RefuseRequest(console, "unknown option " + name);
  const std::span<const std::string> rest(words.begin() + 1, words.end());
  if (row->more.empty()) {
    const size_t taken = row->file.empty() ? 0 : 1;
    if (rest.size() < taken) {
      return RefuseRequest(console, name + " needs its " + std::string(row->file));
    }
    if (rest.size() > taken) {
      return RefuseRequest(console, "unexpected " + rest[taken] + " after " + name);
    }
  }
  return row->carry_out(RequestCall{rest, console, disk});
}

int WriteRequestOutput(Console& console, std::string_view output) {
  const FileError error = console.WriteOutput(output);
  if (!error) return 0;
  console.WriteStandardError(WriteErrorLine(error));
  return kUsageExitCode;
}

int RefuseRequest(Console& console, std::string_view what) {
  // A refusal names the words it refuses as typed, which may hold anything.
  console.WriteStandardError("moltar: " + ShownName(what) + " (moltar --help lists them)");
  return kUsageExitCode;
}

}  // namespace moltar
