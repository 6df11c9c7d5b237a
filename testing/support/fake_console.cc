/*
 * Text lands in a grid of cells at the cursor, each cell taking the attribute in force at that
 * moment, and Row and AttributeAt read the grid back by 1-based positions. Cursor moves, line
 * breaks and writes share the public cursor fields. WriteStandardOutput fills both a string and,
 * through WriteText, the grid, while WriteOutput fills the string alone.
 */
#include "support/fake_console.h"

namespace moltar::test_support {

std::string FakeConsole::Row(int row) const {
  std::string text;
  for (const Cell& cell : cells_.at(static_cast<size_t>(row - 1))) text += cell.character;
  // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

int FakeConsole::AttributeAt(int column, int row) const {
  return cells_.at(static_cast<size_t>(row - 1)).at(static_cast<size_t>(column - 1)).attribute;
}

void FakeConsole::ClearScreen() {
  cells_ = {};
  cursor_column = 1;
  cursor_row = 1;
}

void FakeConsole::MoveCursor(int column, int row) {
  if (!IsOnScreen(column, row)) return;
  cursor_column = column;
  cursor_row = row;
  if (row == 11) ++progress_draws;
}

void FakeConsole::SetAttribute(uint8_t attribute) { attribute_ = attribute; }

void FakeConsole::RestoreNormalAttribute() { attribute_ = kNormal; }

void FakeConsole::WriteText(std::string_view text) {
  for (char c : text) {
    // A carriage return and a backspace move the cursor, as on a terminal.
    if (c == '\r') {
      cursor_column = 1;
      continue;
    }
    if (c == '\b') {
      if (cursor_column > 1) --cursor_column;
      continue;
    }
    // Nothing wraps or scrolls: from column 79, "abc" fills columns 79 and 80, drops the c and
    // leaves the cursor at 82.
    if (cursor_column <= kColumns && cursor_row <= kRows) {
      Cell& cell =
          cells_[static_cast<size_t>(cursor_row - 1)][static_cast<size_t>(cursor_column - 1)];
      cell = {c, attribute_};
    }
    ++cursor_column;
  }
  // The whole text of one call must match; the break then stays requested.
  if (!break_once_shown.empty() && text == break_once_shown) break_arrived_ = true;
}

void FakeConsole::LineBreak() {
  cursor_column = 1;
  ++cursor_row;
}

void FakeConsole::BeginKeyWait() { in_key_wait = true; }

void FakeConsole::EndKeyWait() { in_key_wait = false; }

Key FakeConsole::ReadKeyCode() {
  ++keys_read;
  if (keys.empty()) return {Key::kEndOfInput, 0};
  const Key key = keys.front();
  keys.pop_front();
  return key;
}

bool FakeConsole::BreakRequested() { return break_arrived_; }

void FakeConsole::DiscardPendingKeys() {
  ++discards;
  keys.clear();
}

void FakeConsole::WriteStandardOutput(std::string_view text) {
  standard_output += text;
  // The message appears on the screen at the cursor, like any other text.
  for (char c : text) {
    if (c == '\r') {
      cursor_column = 1;
    } else if (c == '\n') {
      ++cursor_row;
    } else {
      WriteText(std::string_view(&c, 1));
    }
  }
}

FileError FakeConsole::WriteOutput(std::string_view bytes) {
  if (output_error) return output_error;
  standard_output += bytes;
  return kNoError;
}

void FakeConsole::WriteStandardError(std::string_view line) { standard_error.emplace_back(line); }

// The step is added before the reading: with a step of 50 the first two readings are 50 and 100.
uint64_t FakeConsole::MonotonicMilliseconds() { return clock_ms_ += clock_step_ms; }

}  // namespace moltar::test_support
