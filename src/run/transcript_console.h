// The console as a plain transcript, for a standard output that is not a
// screen: a nightly job's log file, a pipe, the mail cron sends.
//
// What reaches the output is text and line ends only: no escape sequence,
// no colour, and no carriage return but in the platform's line end (a line
// feed, CR LF on Windows, where Notepad and `type` expect it). Each row of
// the script becomes one line, written once the row is complete (at its line break,
// or when the script moves to another row), so a row redrawn in place, as
// the line counter is, appears once, as it last stood. The standard-output
// message (the runtime-error line) ends the row it would have joined and
// stands on a line of its own. Before a key wait the row so far is written
// without its line end, so that a prompt is seen where the output is
// watched; and where a person types the key (a terminal that is not the
// output), the row is shown there too, and ended once the wait is over.
//
// A transcript is kept, so it says when it was made: the script's first
// clearing of the screen writes the heading given at construction (the
// date, time and version) as the first line. It has no width: names are
// written whole. The record lines of the run (its closing summary) are
// lines of their own. A line for the standard error ends the open row first,
// so that where both streams go to one file the lines keep their order.
//
// The transcript is a record, not the run's product: when the output
// cannot be written (a full disk), the run goes on and keeps its exit code,
// the standard error says so once, and nothing more is written to it. A
// request's output (WriteOutput) is its product: it goes out as given,
// without a heading, and its failure is returned.
//
// Keys, the break, the clock and the standard error are those of the
// keyboard console given at construction; nothing is drawn through it.
#ifndef MOLTAR_RUN_TRANSCRIPT_CONSOLE_H_
#define MOLTAR_RUN_TRANSCRIPT_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "run/console.h"

namespace moltar {

// Where the transcript's bytes go.
class TextSink {
 public:
  // Writes every byte, or returns the failure with the system's reason.
  virtual FileError Write(std::string_view bytes) = 0;

 protected:
  ~TextSink() = default;
};

// The line end of a text file on this platform.
#if defined(_WIN32)
inline constexpr std::string_view kTextLineEnd = "\r\n";
#else
inline constexpr std::string_view kTextLineEnd = "\n";
#endif

// The local time `local`, whose time in UTC is `utc`, in ISO 8601 with its
// offset from UTC: "2026-12-25T04:30:00+01:00".
std::string IsoLocalTime(const std::tm& local, const std::tm& utc);

// A transcript's heading for a run started at `now`: the local time as
// IsoLocalTime writes it and the version ("moltar 1.6.0").
std::string TranscriptHeading(std::time_t now);

class TranscriptConsole final : public Console {
 public:
  // `prompt`, when given, is where the person who types the key sees the
  // prompt; every line written ends with `line_end`.
  TranscriptConsole(Console& keyboard, TextSink& output, std::string heading,
                    TextSink* prompt = nullptr, std::string_view line_end = kTextLineEnd);
  // Writes the row still open, if it holds anything.
  ~TranscriptConsole() override;
  TranscriptConsole(const TranscriptConsole&) = delete;
  TranscriptConsole& operator=(const TranscriptConsole&) = delete;

  void ClearScreen() override;
  void MoveCursor(int column, int row) override;
  void SetAttribute(uint8_t attribute) override;
  void RestoreNormalAttribute() override;
  void WriteText(std::string_view text) override;
  void LineBreak() override;

  void BeginKeyWait() override;
  void EndKeyWait() override;
  Key ReadKeyCode() override;
  bool BreakRequested() override;
  void DiscardPendingKeys() override;
  // The text with its line ends made the transcript's.
  void WriteStandardOutput(std::string_view text) override;
  FileError WriteOutput(std::string_view bytes) override;
  // A transcript is a record, never a terminal.
  bool DrawsOnTerminal() override { return false; }
  void WriteStandardError(std::string_view line) override;
  // No limit.
  size_t RowWidth() override;
  void WriteRecordLine(std::string_view line) override;
  // The open row stays until it is complete; the keyboard console is
  // flushed, which takes a redraw request meant for it.
  void Flush() override;
  uint64_t MonotonicMilliseconds() override;

 private:
  // Writes the rest of the current row and its line end; the next row starts.
  void EndRow();
  // Writes transcript bytes to the output, until a write fails.
  void Emit(std::string_view bytes);

  Console& keyboard_;
  TextSink& output_;
  std::string heading_;  // until it is written
  TextSink* prompt_;
  std::string_view line_end_;
  int row_number_ = 1;
  std::string row_;             // the current row's characters, as a screen would show them
  size_t column_ = 0;           // the cursor in row_, from 0
  size_t written_ = 0;          // characters of row_ already written, before a key wait
  bool output_failed_ = false;  // a write failed; the standard error was told
};

}  // namespace moltar

#endif  // MOLTAR_RUN_TRANSCRIPT_CONSOLE_H_
