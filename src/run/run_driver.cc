// The run driver.
//
// RunDriver reads as the run itself: one step a line, in the order the
// sysop sees them on the screen. Each step that can end the run returns the
// exit code it ends it with, or nothing to go on; a failed file operation
// prints its own fixed location, and a break request is acted on at the next
// console output, as the board's tools have always done.
//
// Whatever the board's tools showed stays as it was on the standard output;
// what the sysop is told beyond it goes to the standard error: a failure's
// reason at once, after its runtime-error line, and the warnings about the
// input when the run ends, below the script, so that they never land among
// the rows of a screen.
//
// Nothing here touches a file or the terminal directly: the Console and Disk
// seams do, so the tests can run every path against fakes.
#include "run/run_driver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "colour/colour.h"
#include "input/board_config.h"
#include "input/transfer_log.h"
#include "report/report.h"
#include "run/diagnostics.h"
#include "run/elide.h"
#include "run/error_number.h"
#include "run/log_reading.h"
#include "run/parameters.h"
#include "run/version.h"
#include "stats/tally.h"
#include "text/number.h"

namespace moltar {
namespace {

// Text attributes of the console script.
constexpr uint8_t kLightBlue = 9;
constexpr uint8_t kLightCyan = 11;
constexpr uint8_t kLightRed = 12;
constexpr uint8_t kLightMagenta = 13;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kBlinkingRed = 132;

constexpr int kProgressRow = 11;
// The progress line is redrawn at most this often, and a break request is
// noticed within the same interval.
constexpr uint64_t kProgressIntervalMs = 50;
// The fixed location each failing step prints after "Runtime error NNN at ".
constexpr std::string_view kAtOpenBoardFile = "0001:0A3F";
constexpr std::string_view kAtReadBoardFile = "0001:0A71";
constexpr std::string_view kAtCloseBoardFile = "0001:0A8B";
constexpr std::string_view kAtOpenLog = "0001:0B12";
constexpr std::string_view kAtReadLog = "0001:0B5D";
constexpr std::string_view kAtTallyLog = "0001:0C04";
constexpr std::string_view kAtCloseLog = "0001:0BC8";
constexpr std::string_view kAtCreateReport = "0001:0D27";
constexpr std::string_view kAtWriteReport = "0001:0D6A";
constexpr std::string_view kAtCloseReport = "0001:0DB3";

// The console and its current attribute, which SetForeground builds on,
// and the warnings to be given when the run ends.
struct Screen {
  Console& console;
  uint8_t attribute = kLightGrey;
  std::vector<std::string> warnings;

  void SetAttribute(uint8_t a) {
    attribute = a;
    console.SetAttribute(a);
  }
  // Keeps the background, takes the foreground, loses the blink bit.
  void SetForeground(uint8_t colour) {
    SetAttribute(static_cast<uint8_t>((attribute & 0x70) | (colour & 0x0F)));
  }
  void Write(std::string_view text) { console.WriteText(text); }
  void WriteLine(std::string_view text) {
    console.WriteText(text);
    console.LineBreak();
  }
  void Warn(std::vector<std::string> more) {
    warnings.insert(warnings.end(), more.begin(), more.end());
  }
  // The run ends with `exit_code`: the warnings go out first.
  int End(int exit_code) {
    for (const std::string& warning : warnings) console.WriteStandardError(warning);
    return exit_code;
  }
};

// The break stop: pending keys dropped, "^C" at the cursor, exit code 255.
int BreakStop(Screen& screen) {
  screen.console.DiscardPendingKeys();
  screen.WriteLine("^C");
  return kBreakExitCode;
}

// A break recorded since the last check ends the run here.
std::optional<int> ActOnBreak(Screen& screen) {
  if (!screen.console.BreakRequested()) return std::nullopt;
  return BreakStop(screen);
}

// "Reading " or "Writing " and a file's name, the name shortened in its
// middle when the row would not fit the console's rows.
std::string FileRow(Screen& screen, std::string_view label, std::string_view name) {
  return std::string(label) + ElideMiddle(name, screen.console.RowWidth() - label.size());
}

// What a failed step was doing and with which file, for its reason's line.
struct FailedStep {
  std::string_view location;  // printed after "Runtime error NNN at "
  std::string_view doing;     // "cannot open the log"
  std::string_view name;      // the file as the run named it
};

// The failure stop: "Runtime error 002 at 0001:0A3F." on the standard
// output, at the cursor, in the screen's normal colours (the message is not
// part of the coloured script), the reason on the standard error, and the
// error number as the exit code. A file operation that a break cut short
// ends in the break stop instead.
int StopOnFileError(Screen& screen, const FileError& error, const FailedStep& step) {
  if (error.number == kBreakExitCode) return BreakStop(screen);
  std::string digits = FormatInteger(error.number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  std::string message = "Runtime error " + digits + " at ";
  message += step.location;
  message += ".\r\n";
  screen.console.RestoreNormalAttribute();
  screen.console.WriteStandardOutput(message);
  screen.console.WriteStandardError(FailureLine(step.doing, step.name, error));
  return error.number;
}

// Only the version line, on the standard output: no banner, no screen.
int ShowVersion(Screen& screen) {
  screen.console.WriteStandardOutput(VersionText() + "\r\n");
  return 0;
}

void ShowBanner(Screen& screen) {
  screen.console.ClearScreen();
  screen.SetAttribute(kLightBlue);
  screen.Write("MOLTAR, v1.5 ");
  screen.SetAttribute(kLightCyan);
  screen.Write("(12-29-93)");
  screen.console.MoveCursor(1, 2);
  screen.SetAttribute(kLightBlue);
  screen.Write("Transfer statistics for the sysop of a Renegade board ");
  screen.SetAttribute(kLightRed);
  screen.WriteLine("[moltar]");
  screen.SetAttribute(kLightBlue);
  screen.WriteLine("Help: man moltar explains the 22 parameters; on Windows, see README.md.");
  screen.WriteLine("");
}

void ShowUsageRows(Screen& screen) {
  screen.SetAttribute(kBlinkingRed);
  screen.WriteLine("");
  screen.WriteLine("Please use (22) Parameters");
}

// A short command line is refused: the usage rows, the count on the
// standard error, and an exit code that a job can see.
int ShowUsage(Screen& screen, size_t words) {
  ShowUsageRows(screen);
  screen.console.WriteStandardError(UsageLine(words));
  return kUsageExitCode;
}

// The usage rows, then the 22 parameters in brief and where the manual is.
int ShowHelp(Screen& screen) {
  ShowUsageRows(screen);
  screen.SetAttribute(kLightGrey);
  for (const std::string_view row : {
           "",
           "moltar BOARDDIR LOGFILE REPORTBASE C1 ... C17 BACKGROUND PAUSE",
           "  BOARDDIR    the board's directory with its final separator: /bbs/",
           "  LOGFILE     the transfer log",
           "  REPORTBASE  the report files without their endings .ans and .asc",
           "  C1 ... C17  colours 0 to 15: the frame, the title, the three column",
           "              heads, then each column's upload and download labels",
           "              and figures",
           "  BACKGROUND  the background colour, 0 to 7",
           "  PAUSE       /yes ends both files with the pause code %PA",
           "Exit codes: 0 completed, 1 usage, any other a failure.",
           "The manual, man moltar, explains them all.",
       }) {
    screen.WriteLine(row);
  }
  screen.console.RestoreNormalAttribute();
  return 0;
}

// Row 5: the prompt, then every key but Esc thrown away. No key can come
// once the input has ended, so that ends the run as a break does.
std::optional<int> WaitForEsc(Screen& screen) {
  screen.SetAttribute(kLightBlue);
  screen.Write("Press <Esc> to Continue...");
  screen.console.BeginKeyWait();
  Key key;
  do {
    key = screen.console.ReadKeyCode();
  } while (key.kind == Key::kCode && key.code != 27);
  screen.console.EndKeyWait();
  if (key.kind != Key::kCode) return BreakStop(screen);
  screen.console.LineBreak();
  screen.SetForeground(kYellow);
  screen.WriteLine("");
  return std::nullopt;
}

// Reads exactly one whole record; a shorter file fails with error 100.
FileError ReadRecord(ReadFile& file, size_t size, std::string* record) {
  record->assign(size, '\0');
  size_t filled = 0;
  while (filled < size) {
    size_t got = 0;
    if (FileError error = file.Read(record->data() + filled, size - filled, &got)) return error;
    if (got == 0) {
      FileError short_record(kDiskReadError);
      short_record.reason = "it holds " + std::to_string(filled) + " bytes, less than one " +
                            std::to_string(size) + "-byte record";
      return short_record;
    }
    filled += got;
  }
  return kNoError;
}

// Rows 7 to 9: the board file announced, its first record read for the
// board's name.
std::optional<int> ReadBoardTitle(Screen& screen, Disk& disk, const std::string& directory,
                                  std::string* title) {
  if (auto stop = ActOnBreak(screen)) return stop;
  screen.WriteLine(FileRow(screen, "Reading ", directory + std::string(kBoardFileShownName)));
  screen.WriteLine("");
  const std::string name = directory + std::string(kBoardFileName);
  std::unique_ptr<ReadFile> file;
  if (FileError error = disk.OpenBoardFile(name, &file)) {
    // A directory word without its final separator runs into the file's
    // name: say so when the directory it meant holds the board file.
    const std::string corrected = WithFinalSeparator(directory);
    if (error.number == kFileNotFound && error.hint.empty() && !corrected.empty() &&
        disk.BoardFileExists(corrected + std::string(kBoardFileName))) {
      error.hint = FinalSeparatorHint(corrected);
    }
    return StopOnFileError(screen, error, {kAtOpenBoardFile, "cannot open the board file", name});
  }
  const FailedStep reading{kAtReadBoardFile, "cannot read the board file", name};
  std::string record;
  if (FileError error = ReadRecord(*file, kBoardRecordSize, &record)) {
    return StopOnFileError(screen, error, reading);
  }
  if (FileError error = file->Close()) {
    return StopOnFileError(screen, error, {kAtCloseBoardFile, reading.doing, name});
  }
  *title = BoardTitleFromRecord(record);
  return std::nullopt;
}

// Row 11: "Reading Line #" and the count so far, overwritten in place.
void ShowLineCount(Screen& screen, uint64_t lines) {
  screen.console.MoveCursor(1, kProgressRow);
  screen.Write("Reading Line #" + FormatInteger(static_cast<int64_t>(lines)));
}

// Rows 9 to 12: the log read block by block, each admitted line tallied;
// what the reading found is left in *counts.
std::optional<int> ReadTransferLog(Screen& screen, Disk& disk, const std::string& name,
                                   TallySet* tallies, LogCounts* counts) {
  if (auto stop = ActOnBreak(screen)) return stop;
  screen.WriteLine(FileRow(screen, "Reading ", name));
  screen.WriteLine("");
  std::unique_ptr<ReadFile> log;
  if (FileError error = disk.OpenLog(name, &log)) {
    return StopOnFileError(screen, error, {kAtOpenLog, "cannot open the log", name});
  }
  constexpr std::string_view kReading = "cannot read the log";
  LogScanner scanner(tallies);
  std::optional<uint64_t> last_drawn;
  std::optional<int> stop;
  const auto keep_going = [&] {
    const uint64_t now = screen.console.MonotonicMilliseconds();
    if (!last_drawn || now - *last_drawn >= kProgressIntervalMs) {
      last_drawn = now;
      ShowLineCount(screen, scanner.lines());
      stop = ActOnBreak(screen);
    }
    return !stop;
  };
  const FileError read = ReadLog(disk, *log, &scanner, tallies, keep_going);
  if (stop) return stop;
  if (read) {
    if (scanner.lines() > 0) ShowLineCount(screen, scanner.lines());
    return StopOnFileError(screen, read, {kAtReadLog, kReading, name});
  }
  scanner.Finish();
  ShowLineCount(screen, scanner.lines());
  if (scanner.overflowed()) {
    FileError overflow(kRealOverflow);
    overflow.reason = "at line " + std::to_string(scanner.lines()) +
                      " a byte total goes beyond the largest number the tallies hold";
    return StopOnFileError(screen, overflow, {kAtTallyLog, "cannot tally the log", name});
  }
  if (FileError error = log->Close()) {
    return StopOnFileError(screen, error, {kAtCloseLog, kReading, name});
  }
  *counts = {scanner.lines(), CountedTransfers(*tallies), scanner.line_feeds_only()};
  screen.Warn(LogWarnings(name, *counts));
  screen.console.LineBreak();
  screen.WriteLine("");
  return std::nullopt;
}

// Rows 13 and 14: one report file, announced and then replaced whole.
std::optional<int> WriteReportPass(Screen& screen, Disk& disk, ReportPass pass,
                                   const std::string& base_name, const ReportInputs& inputs) {
  if (auto stop = ActOnBreak(screen)) return stop;
  const std::string file_name = base_name + std::string(ReportEnding(pass));
  screen.SetForeground(pass == ReportPass::kAns ? kLightMagenta : kLightGrey);
  screen.WriteLine(FileRow(screen, "Writing ", file_name));
  Disk::Stage failed = Disk::Stage::kCreate;
  if (FileError error = disk.ReplaceFile(file_name, RenderReport(pass, inputs), &failed)) {
    const std::string_view location = failed == Disk::Stage::kCreate  ? kAtCreateReport
                                      : failed == Disk::Stage::kWrite ? kAtWriteReport
                                                                      : kAtCloseReport;
    return StopOnFileError(screen, error, {location, "cannot write the report", file_name});
  }
  return std::nullopt;
}

// Rows 15 and 16, the console back in its own colours, and the summary for
// a transcript.
int ShowCompletion(Screen& screen, const LogCounts& counts) {
  if (auto stop = ActOnBreak(screen)) return *stop;
  screen.SetForeground(kLightRed);
  screen.WriteLine("");
  screen.WriteLine("Operation Complete");
  screen.console.RestoreNormalAttribute();
  screen.console.WriteRecordLine(SummaryLine(counts));
  return 0;
}

}  // namespace

int RunDriver(const std::vector<std::string>& arguments, Console& console, Disk& disk) {
  Screen screen{console, kLightGrey, {}};
  const std::vector<std::string> words = SplitWords(arguments);
  const Request request = ReadRequest(words);
  if (request == Request::kVersion) return ShowVersion(screen);
  ShowBanner(screen);
  if (request == Request::kHelp) return ShowHelp(screen);
  if (request == Request::kUsage) return ShowUsage(screen, words.size());
  const RunParameters parameters = CaptureParameters(words);
  screen.Warn(ParameterWarnings(parameters));
  const ColourTable colours = TranslateColours(parameters.colour_params);
  const EscapeTexts escapes = BuildEscapeTexts(TranslateBackground(parameters.background_param));
  TallySet tallies;
  LogCounts counts;
  if (auto stop = WaitForEsc(screen)) return screen.End(*stop);
  std::string title;
  if (auto stop = ReadBoardTitle(screen, disk, parameters.board_directory, &title)) {
    return screen.End(*stop);
  }
  const std::string& log = parameters.log_file_name;
  if (auto stop = ReadTransferLog(screen, disk, log, &tallies, &counts)) return screen.End(*stop);
  const TallyFigures figures = FinishTallies(tallies);
  const ReportInputs report{title, &figures, &colours, &escapes, PauseRequested(parameters)};
  const std::string& base = parameters.report_base_name;
  if (auto stop = WriteReportPass(screen, disk, ReportPass::kAns, base, report)) {
    return screen.End(*stop);
  }
  if (auto stop = WriteReportPass(screen, disk, ReportPass::kAsc, base, report)) {
    return screen.End(*stop);
  }
  return screen.End(ShowCompletion(screen, counts));
}

}  // namespace moltar
