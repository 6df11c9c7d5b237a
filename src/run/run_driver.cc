// The run driver.
//
// RunDriver reads as the run itself: one step a line, in the order the
// sysop sees them on the screen. Each step that can end the run returns the
// exit code it ends it with, or nothing to go on; a failed file operation
// prints its own fixed location, and a break request is acted on at the next
// console output.
//
// The standard output carries the fixed script and nothing else, so that a
// nightly job that captures it sees the same lines every night; what the
// sysop is told beyond it goes to the standard error: a failure's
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
#include "report/report.h"
#include "run/diagnostics.h"
#include "run/elide.h"
#include "run/error_number.h"
#include "run/log_reading.h"
#include "run/parameters.h"
#include "run/requests.h"
#include "stats/tally.h"
#include "text/number.h"
#include "text/shown_name.h"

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

// "Reading " or "Writing " and a file's name as it is shown, shortened in its
// middle when the row would not fit the console's rows.
std::string FileRow(Screen& screen, std::string_view label, std::string_view name) {
  return std::string(label) +
         ElideMiddle(ShownName(name), screen.console.RowWidth() - label.size());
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

// A short command line is refused: the usage rows, the count on the
// standard error, and an exit code that a job can see.
int ShowUsage(Screen& screen, size_t words) {
  screen.SetAttribute(kBlinkingRed);
  screen.WriteLine("");
  screen.WriteLine("Please use (22) Parameters");
  screen.console.WriteStandardError(UsageLine(words));
  return kUsageExitCode;
}

// Row 5: the prompt, then every key but Esc thrown away. No key can come
// once the input has ended, so that ends the run with the break's exit code
// (the board's batch files test it), but without the "^C" nobody typed: the
// row ends, and standard error says why.
std::optional<int> WaitForEsc(Screen& screen) {
  screen.SetAttribute(kLightBlue);
  screen.Write("Press <Esc> to Continue...");
  screen.console.BeginKeyWait();
  Key key;
  do {
    key = screen.console.ReadKeyCode();
  } while (key.kind == Key::kCode && key.code != 27);
  screen.console.EndKeyWait();
  if (key.kind == Key::kBreak) return BreakStop(screen);
  if (key.kind == Key::kEndOfInput) {
    screen.console.LineBreak();
    screen.console.WriteStandardError(EndOfKeysLine());
    return kBreakExitCode;
  }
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
  std::optional<uint64_t> last_drawn;
  bool broken = false;
  const auto after_block = [&](uint64_t lines) {
    const uint64_t now = screen.console.MonotonicMilliseconds();
    if (last_drawn && now - *last_drawn < kProgressIntervalMs) return true;
    last_drawn = now;
    ShowLineCount(screen, lines);
    broken = screen.console.BreakRequested();
    return !broken;
  };
  // Before a read of the log waits for data (a FIFO whose writer is idle),
  // the count so far goes on the screen, however recently it was drawn: the
  // wait may be long, and the screen must not lag behind it.
  const auto before_wait = [&](uint64_t lines) {
    ShowLineCount(screen, lines);
    screen.console.Flush();
  };
  const std::optional<LogFailure> failure =
      ReadLog(disk, name, tallies, counts, after_block, before_wait);
  if (broken) return BreakStop(screen);
  if (failure && failure->step == LogStep::kOpen) {
    return StopOnFileError(screen, failure->error, {kAtOpenLog, LogStepDoing(failure->step), name});
  }
  if (failure && failure->step == LogStep::kRead) {
    if (counts->lines > 0) ShowLineCount(screen, counts->lines);
    return StopOnFileError(screen, failure->error, {kAtReadLog, LogStepDoing(failure->step), name});
  }
  ShowLineCount(screen, counts->lines);
  if (failure) {
    const std::string_view location = failure->step == LogStep::kTally ? kAtTallyLog : kAtCloseLog;
    return StopOnFileError(screen, failure->error, {location, LogStepDoing(failure->step), name});
  }
  screen.Warn(LogWarnings(name, *counts));
  screen.console.LineBreak();
  screen.WriteLine("");
  return std::nullopt;
}

// Rows 13 and 14: one report file, announced and written whole beside the
// old one, which stays until both are written.
std::optional<int> WriteReportPass(Screen& screen, Disk& disk, ReportPass pass,
                                   const std::string& base_name, const ReportInputs& inputs,
                                   std::unique_ptr<NewFile>* written) {
  if (auto stop = ActOnBreak(screen)) return stop;
  const std::string file_name = base_name + std::string(ReportEnding(pass));
  screen.SetForeground(pass == ReportPass::kAns ? kLightMagenta : kLightGrey);
  screen.WriteLine(FileRow(screen, "Writing ", file_name));
  Disk::Stage failed = Disk::Stage::kCreate;
  if (FileError error =
          disk.WriteNewFile(file_name, RenderReport(pass, inputs), &failed, written)) {
    const std::string_view location = failed == Disk::Stage::kCreate  ? kAtCreateReport
                                      : failed == Disk::Stage::kWrite ? kAtWriteReport
                                                                      : kAtCloseReport;
    return StopOnFileError(screen, error, {location, "cannot write the report", file_name});
  }
  return std::nullopt;
}

// Both new reports take their names together, so that a caller never finds
// a new one beside an old one; a failure keeps both old.
std::optional<int> PutReportsInPlace(Screen& screen, Disk& disk, const std::string& base_name,
                                     NewFile& ans, NewFile& asc) {
  NewFile* const files[] = {&ans, &asc};
  size_t failed = 0;
  if (FileError error = disk.PutInPlace(files, &failed)) {
    const ReportPass pass = failed == 0 ? ReportPass::kAns : ReportPass::kAsc;
    const std::string file_name = base_name + std::string(ReportEnding(pass));
    return StopOnFileError(screen, error, {kAtCloseReport, "cannot write the report", file_name});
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
  const std::vector<std::string> words = SplitWords(arguments);
  if (AsksForRequest(words)) return CarryOutRequest(words, console, disk);
  Screen screen{console, kLightGrey, {}};
  ShowBanner(screen);
  if (words.size() < kParameterCount) return ShowUsage(screen, words.size());
  const RunParameters parameters = CaptureParameters(words);
  screen.Warn(ParameterWarnings(parameters, DividedParameters(arguments, kArgumentsComeDivided)));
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
  std::unique_ptr<NewFile> ans;
  if (auto stop = WriteReportPass(screen, disk, ReportPass::kAns, base, report, &ans)) {
    return screen.End(*stop);
  }
  std::unique_ptr<NewFile> asc;
  if (auto stop = WriteReportPass(screen, disk, ReportPass::kAsc, base, report, &asc)) {
    return screen.End(*stop);
  }
  if (auto stop = PutReportsInPlace(screen, disk, base, *ans, *asc)) return screen.End(*stop);
  return screen.End(ShowCompletion(screen, counts));
}

}  // namespace moltar
