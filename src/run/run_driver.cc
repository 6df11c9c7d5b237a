// The run driver.
//
// RunDriver reads as the run itself: one step a line, in the order the
// sysop sees them on the screen. Each step that can end the run returns the
// exit code it ends it with, or nothing to go on; a failed file operation
// prints its own fixed location, and a break request is acted on at the next
// console output, as the board's tools have always done.
//
// Nothing here touches a file or the terminal directly: the Console and Disk
// seams do, so the tests can run every path against fakes.
#include "run/run_driver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "colour/colour.h"
#include "input/board_config.h"
#include "input/transfer_log.h"
#include "report/report.h"
#include "run/elide.h"
#include "run/error_number.h"
#include "run/parameters.h"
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
// The longest row of the script: one short of the screen's 80 columns, so
// that no terminal wraps the cursor at the right edge and moves every row
// after it down.
constexpr size_t kRowWidth = 79;
// The progress line is redrawn at most this often, and a break request is
// noticed within the same interval.
constexpr uint64_t kProgressIntervalMs = 50;
// The log is read in blocks of this size: large enough that a read costs
// nothing per line, small enough to stay in the caches. The block starts on
// a page: the kernel copies into a buffer that does not several times slower.
constexpr size_t kLogBlockSize = 256 * 1024;
struct alignas(4096) LogBlock {
  char bytes[kLogBlockSize];
};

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

// The console and its current attribute, which SetForeground builds on.
struct Screen {
  Console& console;
  uint8_t attribute = kLightGrey;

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
// middle when the row would not fit the screen.
std::string FileRow(std::string_view label, std::string_view name) {
  return std::string(label) + ElideMiddle(name, kRowWidth - label.size());
}

// The failure stop: "Runtime error 002 at 0001:0A3F." on the standard
// output, at the cursor, in the screen's normal colours (the message is not
// part of the coloured script), and the error number as the exit code. A
// file operation that a break cut short ends in the break stop instead.
int StopOnFileError(Screen& screen, int error, std::string_view location) {
  if (error == kBreakExitCode) return BreakStop(screen);
  std::string digits = FormatInteger(error);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  std::string message = "Runtime error " + digits + " at ";
  message += location;
  message += ".\r\n";
  screen.console.RestoreNormalAttribute();
  screen.console.WriteStandardOutput(message);
  return error;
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

int ShowUsage(Screen& screen) {
  screen.SetAttribute(kBlinkingRed);
  screen.WriteLine("");
  screen.WriteLine("Please use (22) Parameters");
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
int ReadRecord(ReadFile& file, size_t size, std::string* record) {
  record->assign(size, '\0');
  size_t filled = 0;
  while (filled < size) {
    size_t got = 0;
    if (int error = file.Read(record->data() + filled, size - filled, &got)) return error;
    if (got == 0) return kDiskReadError;
    filled += got;
  }
  return kNoError;
}

// Rows 7 to 9: the board file announced, its first record read for the
// board's name.
std::optional<int> ReadBoardTitle(Screen& screen, Disk& disk, const std::string& directory,
                                  std::string* title) {
  if (auto stop = ActOnBreak(screen)) return stop;
  screen.WriteLine(FileRow("Reading ", directory + std::string(kBoardFileShownName)));
  screen.WriteLine("");
  std::unique_ptr<ReadFile> file;
  if (int error = disk.OpenBoardFile(directory + std::string(kBoardFileName), &file)) {
    return StopOnFileError(screen, error, kAtOpenBoardFile);
  }
  std::string record;
  if (int error = ReadRecord(*file, kBoardRecordSize, &record)) {
    return StopOnFileError(screen, error, kAtReadBoardFile);
  }
  if (int error = file->Close()) return StopOnFileError(screen, error, kAtCloseBoardFile);
  *title = BoardTitleFromRecord(record);
  return std::nullopt;
}

// Row 11: "Reading Line #" and the count so far, overwritten in place.
void ShowLineCount(Screen& screen, uint64_t lines) {
  screen.console.MoveCursor(1, kProgressRow);
  screen.Write("Reading Line #" + FormatInteger(static_cast<int64_t>(lines)));
}

// Rows 9 to 12: the log read block by block, each admitted line tallied.
std::optional<int> ReadTransferLog(Screen& screen, Disk& disk, const std::string& name,
                                   TallySet* tallies) {
  if (auto stop = ActOnBreak(screen)) return stop;
  screen.WriteLine(FileRow("Reading ", name));
  screen.WriteLine("");
  std::unique_ptr<ReadFile> log;
  if (int error = disk.OpenLog(name, &log)) return StopOnFileError(screen, error, kAtOpenLog);
  LogScanner scanner(tallies);
  const auto block = std::make_unique<LogBlock>();
  std::optional<uint64_t> last_drawn;
  while (!scanner.ended() && !scanner.overflowed()) {
    size_t got = 0;
    if (int error = log->Read(block->bytes, kLogBlockSize, &got)) {
      if (scanner.lines() > 0) ShowLineCount(screen, scanner.lines());
      return StopOnFileError(screen, error, kAtReadLog);
    }
    if (got == 0) break;
    scanner.Feed(std::string_view(block->bytes, got));
    const uint64_t now = screen.console.MonotonicMilliseconds();
    if (!last_drawn || now - *last_drawn >= kProgressIntervalMs) {
      last_drawn = now;
      ShowLineCount(screen, scanner.lines());
      if (auto stop = ActOnBreak(screen)) return stop;
    }
  }
  scanner.Finish();
  ShowLineCount(screen, scanner.lines());
  if (scanner.overflowed()) return StopOnFileError(screen, kRealOverflow, kAtTallyLog);
  if (int error = log->Close()) return StopOnFileError(screen, error, kAtCloseLog);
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
  screen.WriteLine(FileRow("Writing ", file_name));
  Disk::Stage failed = Disk::Stage::kCreate;
  if (int error = disk.ReplaceFile(file_name, RenderReport(pass, inputs), &failed)) {
    const std::string_view location = failed == Disk::Stage::kCreate  ? kAtCreateReport
                                      : failed == Disk::Stage::kWrite ? kAtWriteReport
                                                                      : kAtCloseReport;
    return StopOnFileError(screen, error, location);
  }
  return std::nullopt;
}

// Rows 15 and 16, and the console back in its own colours.
int ShowCompletion(Screen& screen) {
  if (auto stop = ActOnBreak(screen)) return *stop;
  screen.SetForeground(kLightRed);
  screen.WriteLine("");
  screen.WriteLine("Operation Complete");
  screen.console.RestoreNormalAttribute();
  return 0;
}

}  // namespace

int RunDriver(const std::vector<std::string>& arguments, Console& console, Disk& disk) {
  Screen screen{console};
  ShowBanner(screen);
  const std::vector<std::string> words = SplitWords(arguments);
  if (words.size() < kParameterCount) return ShowUsage(screen);
  const RunParameters parameters = CaptureParameters(words);
  const ColourTable colours = TranslateColours(parameters.colour_params);
  const EscapeTexts escapes = BuildEscapeTexts(TranslateBackground(parameters.background_param));
  TallySet tallies;
  if (auto stop = WaitForEsc(screen)) return *stop;
  std::string title;
  if (auto stop = ReadBoardTitle(screen, disk, parameters.board_directory, &title)) return *stop;
  if (auto stop = ReadTransferLog(screen, disk, parameters.log_file_name, &tallies)) return *stop;
  const TallyFigures figures = FinishTallies(tallies);
  const ReportInputs report{title, &figures, &colours, &escapes, PauseRequested(parameters)};
  const std::string& base = parameters.report_base_name;
  if (auto stop = WriteReportPass(screen, disk, ReportPass::kAns, base, report)) return *stop;
  if (auto stop = WriteReportPass(screen, disk, ReportPass::kAsc, base, report)) return *stop;
  return ShowCompletion(screen);
}

}  // namespace moltar
