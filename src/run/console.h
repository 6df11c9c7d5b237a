// The console seam: what the run driver needs of the screen and keyboard.
//
// The driver only ever talks to this interface. The terminal layer realises
// it with escape sequences on standard output and keys from standard input;
// the tests replace it with a recording fake. Attributes are PC text
// attributes: bits 0-3 foreground, 4-6 background, bit 7 blink.
#ifndef MOLTAR_RUN_CONSOLE_H_
#define MOLTAR_RUN_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/disk.h"

namespace moltar {

// The screen the script is laid out on, in 1-based columns and rows.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
// The longest row of the script: one short of the screen's 80 columns, so
// that no terminal wraps the cursor at the right edge and moves every row
// after it down.
inline constexpr size_t kScreenRowWidth = 79;
constexpr bool IsOnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

struct Key {
  enum Kind { kCode, kBreak, kEndOfInput };
  Kind kind = kCode;
  int code = 0;  // for kCode: the character code, 0 for a key without one
};

class Console {
 public:
  virtual ~Console() = default;

  // Fills the screen with blanks in the normal attribute; cursor to 1,1.
  virtual void ClearScreen() = 0;
  // 1-based; a position off the screen leaves the cursor where it is.
  virtual void MoveCursor(int column, int row) = 0;
  virtual void SetAttribute(uint8_t attribute) = 0;
  // The attribute in effect when the program started.
  virtual void RestoreNormalAttribute() = 0;
  // Writes at the cursor in the current attribute; the cursor follows.
  virtual void WriteText(std::string_view text) = 0;
  // The cursor to column 1 of the next row.
  virtual void LineBreak() = 0;

  // Between these two calls keys are read raw: keys that would act on the
  // terminal by themselves (flow control, quit, suspend) are ordinary keys.
  // The break stays a break, as the platform's users know it: the interrupt
  // key of a POSIX terminal, Ctrl+C and Ctrl+Break on Windows.
  virtual void BeginKeyWait() = 0;
  virtual void EndKeyWait() = 0;
  // Waits for one keystroke. kBreak when a break request is pending or
  // arrives while waiting; kEndOfInput when no key can ever come.
  virtual Key ReadKeyCode() = 0;

  // True when a break request has been recorded and not yet acted on.
  virtual bool BreakRequested() = 0;
  // Throws away every keystroke typed so far.
  virtual void DiscardPendingKeys() = 0;

  // The standard output stream, bypassing the coloured writer: only the
  // runtime-error message goes this way.
  virtual void WriteStandardOutput(std::string_view text) = 0;

  // A request's output on the standard output, written as given and
  // nothing with it: no heading, no colour, no line end added. Returns the
  // failure, with the system's reason, of a write that did not take every
  // byte.
  virtual FileError WriteOutput(std::string_view bytes) = 0;

  // True when the screen is drawn on a terminal (a console on Windows), so
  // that what is drawn is seen as it is drawn; false when the output is
  // recorded (a transcript, a pipe, a file), where a request that would
  // draw writes its text through WriteOutput instead.
  virtual bool DrawsOnTerminal() = 0;

  // One line for the sysop on the standard error stream: a failure's reason
  // or a warning. The text has no line end; the console adds it.
  virtual void WriteStandardError(std::string_view line) = 0;

  // The widest row this output shows: a screen's, or no limit for an output
  // without a width (a transcript), where names are never shortened.
  virtual size_t RowWidth() { return kScreenRowWidth; }

  // A line for a record of the run kept in a file (the closing summary): a
  // transcript writes it as a line of its own, a screen shows nothing.
  virtual void WriteRecordLine(std::string_view) {}

  // Everything written so far reaches the screen now, and a screen that is
  // to be drawn again (the process was continued) is drawn whole: called
  // before a wait that may be long, whose screen must not be stale. Where
  // nothing waits to be shown (a transcript's unfinished row), nothing.
  virtual void Flush() = 0;

  // A monotonic clock, for the progress line's bounded redraw rate.
  virtual uint64_t MonotonicMilliseconds() = 0;
};

}  // namespace moltar

#endif  // MOLTAR_RUN_CONSOLE_H_
