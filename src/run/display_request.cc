// The requests read their words first and refuse anything they do not
// take before a file is opened, then read, decode and write in one go: the
// file is small, and a page or text made whole before it is written is
// never cut short by a later failure of the reading.
//
// On a terminal the rows are drawn run by run through the console, and the
// stops split a row where they came: the part before a pause is on the
// screen while it waits. Every row ends in the console's normal attribute,
// so that a background never runs past the row when the screen scrolls.
#include "run/display_request.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "display/display.h"
#include "display/html.h"
#include "display/text.h"
#include "run/diagnostics.h"
#include "run/error_number.h"

namespace moltar {
namespace {

enum class ColourChoice { kAuto, kAlways, kNever };

constexpr std::string_view kColourOption = "--color=";
constexpr std::string_view kOutputOption = "-o";

// The whole file, or the failure to read it.
FileError ReadDisplayFile(Disk& disk, const std::string& name, std::string* bytes) {
  std::unique_ptr<ReadFile> file;
  if (FileError error = disk.OpenLog(name, &file)) return error;
  bytes->clear();
  char buffer[64 * 1024];
  for (;;) {
    size_t got = 0;
    if (FileError error = file->Read(buffer, sizeof buffer, &got)) return error;
    if (got == 0) break;
    if (bytes->size() + got > kMaxDisplayFileSize) {
      FileError too_large(kGeneralFailure);
      too_large.reason = "it is larger than " + std::to_string(kMaxDisplayFileSize >> 20) +
                         " MiB, which is no display file";
      return too_large;
    }
    bytes->append(buffer, got);
  }
  return file->Close();
}

// Reads and decodes the file; the exit code of a failure, reported.
std::optional<int> LoadDisplay(Console& console, Disk& disk, const std::string& name,
                               Display* display) {
  std::string bytes;
  if (FileError error = ReadDisplayFile(disk, name, &bytes)) {
    if (error.number == kBreakExitCode) return kBreakExitCode;
    console.WriteStandardError(FailureLine("cannot read the display file", name, error));
    return error.number;
  }
  *display = DecodeDisplay(bytes);
  return std::nullopt;
}

// The console's attribute, changed only when a run needs another one, and
// never without colours.
struct Painter {
  Console& console;
  bool colours;
  int current = kPlainAttribute;  // the terminal's own at the start; -1 not known

  void Paint(uint8_t attribute) {
    if (!colours || attribute == current) return;
    current = attribute;
    if (attribute == kPlainAttribute) {
      console.RestoreNormalAttribute();
    } else {
      console.SetAttribute(attribute);
    }
  }
  // Cells [begin, end) of a row in their colours.
  void Draw(const DisplayRow& row, size_t begin, size_t end) {
    for (const TextRun& run : RowRuns(row, begin, end)) {
      Paint(run.attribute);
      console.WriteText(run.text);
    }
  }
};

// The pause: the prompt at the cursor, or over the row's start when it
// would not fit behind it, a key, and the prompt blanked out; the cursor is
// then at the row's start, for the row to be drawn again whole (what came
// after a carriage return may have changed its first cells). The exit code
// when the break came instead.
std::optional<int> Pause(Painter& painter, size_t column) {
  Console& console = painter.console;
  painter.Paint(kPlainAttribute);
  const bool fits = column + kPausePrompt.size() < kDisplayColumns;
  console.WriteText(fits ? std::string(kPausePrompt) : "\r" + std::string(kPausePrompt));
  console.BeginKeyWait();
  const Key key = console.ReadKeyCode();
  console.EndKeyWait();
  if (key.kind == Key::kBreak) {
    console.LineBreak();
    return kBreakExitCode;
  }
  if (fits) {
    const std::string back(kPausePrompt.size(), '\b');
    console.WriteText(back + std::string(kPausePrompt.size(), ' '));
  }
  console.WriteText("\r");
  return std::nullopt;
}

int Draw(const Display& display, Console& console, bool colours) {
  Painter painter{console, colours};
  size_t next_stop = 0;
  for (size_t r = 0; r < display.rows.size(); ++r) {
    if (console.BreakRequested()) return kBreakExitCode;
    const DisplayRow& row = display.rows[r];
    size_t drawn = 0;
    for (; next_stop < display.stops.size() && display.stops[next_stop].row == r; ++next_stop) {
      const DisplayStop& stop = display.stops[next_stop];
      painter.Draw(row, drawn, stop.column);
      drawn = std::max(drawn, stop.column);
      if (stop.kind == DisplayStop::kClear) {
        console.ClearScreen();
        painter.current = -1;
        continue;
      }
      if (auto code = Pause(painter, drawn)) return *code;
      drawn = 0;
    }
    painter.Draw(row, drawn, row.size());
    painter.Paint(kPlainAttribute);
    if (r < ShownRowCount(display)) console.LineBreak();
  }
  return console.BreakRequested() ? kBreakExitCode : 0;
}

// A word of a display request (`request`, "--show") that is none of its own
// options: another option is refused, and so is a second file (`one_file`
// says what the request does with one); otherwise it is the file, in *name.
// The refusal's exit code, or nothing.
std::optional<int> TakeFileWord(Console& console, std::string_view request,
                                std::string_view one_file, const std::string& word,
                                std::string* name) {
  const std::string asked(request);
  if (word.starts_with("-") && word.size() > 1) {
    return RefuseRequest(console, asked + " takes no " + QuotedWord(word));
  }
  if (!name->empty()) {
    return RefuseRequest(console, asked + " " + std::string(one_file) + ", not " +
                                      QuotedWord(*name) + " and " + QuotedWord(word));
  }
  *name = word;
  return std::nullopt;
}

}  // namespace

int ShowRequest(const RequestCall& call) {
  Console& console = call.console;
  std::string name;
  ColourChoice colour = ColourChoice::kAuto;
  for (const std::string& word : call.words) {
    if (word.starts_with(kColourOption)) {
      const std::string_view when = std::string_view(word).substr(kColourOption.size());
      if (when == "auto") {
        colour = ColourChoice::kAuto;
      } else if (when == "always") {
        colour = ColourChoice::kAlways;
      } else if (when == "never") {
        colour = ColourChoice::kNever;
      } else {
        return RefuseRequest(console,
                             "--color takes auto, always or never, not " + QuotedWord(when));
      }
    } else if (auto refused = TakeFileWord(console, "--show", "shows one file", word, &name)) {
      return *refused;
    }
  }
  if (name.empty()) return RefuseRequest(console, "--show needs its FILE");
  Display display;
  if (auto code = LoadDisplay(console, call.disk, name, &display)) return *code;
  if (console.DrawsOnTerminal()) return Draw(display, console, colour != ColourChoice::kNever);
  return WriteRequestOutput(console, RenderDisplayText(display, colour == ColourChoice::kAlways));
}

int HtmlRequest(const RequestCall& call) {
  Console& console = call.console;
  const std::span<const std::string> words = call.words;
  std::string name;
  std::string page_name;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == kOutputOption) {
      if (++i == words.size())
        return RefuseRequest(console, "-o needs the name of the page to write");
      page_name = words[i];
    } else if (auto refused =
                   TakeFileWord(console, "--html", "makes a page of one file", word, &name)) {
      return *refused;
    }
  }
  if (name.empty()) return RefuseRequest(console, "--html needs its FILE");
  Display display;
  if (auto code = LoadDisplay(console, call.disk, name, &display)) return *code;
  const std::string page = RenderHtmlPage(display, PageTitle(display, name));
  if (page_name.empty()) return WriteRequestOutput(console, page);
  // Written whole beside the old page, then put in its place: a web server
  // serves the old page or the new one, never a part.
  Disk::Stage stage = Disk::Stage::kCreate;
  std::unique_ptr<NewFile> written;
  FileError error = call.disk.WriteNewFile(page_name, page, &stage, &written);
  if (!error) {
    NewFile* const files[] = {written.get()};
    size_t failed = 0;
    error = call.disk.PutInPlace(files, &failed);
  }
  if (!error) return 0;
  if (error.number == kBreakExitCode) return kBreakExitCode;
  console.WriteStandardError(FailureLine("cannot write the page", page_name, error));
  return error.number;
}

}  // namespace moltar
