// A recording console for the tests: an 80x25 screen of characters and
// attributes (one byte a cell; a carriage return or backspace in a text
// moves the cursor), a script of keys, a break that arrives on cue, and a
// clock.
#ifndef MOLTAR_TESTING_SUPPORT_FAKE_CONSOLE_H_
#define MOLTAR_TESTING_SUPPORT_FAKE_CONSOLE_H_

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "run/console.h"

namespace moltar::test_support {

class FakeConsole : public Console {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  // The attribute of cells written in the normal attribute.
  static constexpr int kNormal = -1;

  // Keys handed out in order; when they run out the input has ended.
  std::deque<Key> keys;
  // When not empty, a break arrives as soon as a text equal to this one has
  // been written; the driver acts on it at its next check.
  std::string break_once_shown;
  // Each reading of the clock advances it by this much.
  uint64_t clock_step_ms = 0;

  // What the screen shows: row n (1-based) without its trailing blanks,
  // and the attribute of one cell.
  std::string Row(int row) const;
  int AttributeAt(int column, int row) const;

  // Everything written to the standard output: the runtime-error message
  // and a request's output (which the screen does not show).
  std::string standard_output;
  // What DrawsOnTerminal answers.
  bool draws_on_terminal = false;
  // When set, WriteOutput fails with it and writes nothing.
  FileError output_error;
  std::vector<std::string> standard_error;  // its lines, in order
  int cursor_column = 1;
  int cursor_row = 1;
  bool in_key_wait = false;
  int keys_read = 0;
  int discards = 0;
  int progress_draws = 0;  // cursor moves to row 11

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
  void WriteStandardOutput(std::string_view text) override;
  FileError WriteOutput(std::string_view bytes) override;
  bool DrawsOnTerminal() override { return draws_on_terminal; }
  void WriteStandardError(std::string_view line) override;
  // The fake shows everything at once: nothing waits.
  void Flush() override {}
  uint64_t MonotonicMilliseconds() override;

 private:
  struct Cell {
    char character = ' ';
    int attribute = kNormal;
  };
  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int attribute_ = kNormal;
  bool break_arrived_ = false;
  uint64_t clock_ms_ = 0;
};

}  // namespace moltar::test_support

#endif  // MOLTAR_TESTING_SUPPORT_FAKE_CONSOLE_H_
