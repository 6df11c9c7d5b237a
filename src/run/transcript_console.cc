// The transcript keeps one row of a screen: text written at the cursor
// overwrites what the row holds there, as on the screen, and the row goes
// out whole when it ends. A move back into the part already written before
// a key wait cannot be undone on a transcript; it starts the row again on
// the next line instead.
#include "run/transcript_console.h"

namespace moltar {

TranscriptConsole::TranscriptConsole(Console& keyboard, TextSink& output)
    : keyboard_(keyboard), output_(output) {}

TranscriptConsole::~TranscriptConsole() {
  if (!row_.empty()) EndRow();
}

void TranscriptConsole::ClearScreen() {
  if (!row_.empty()) EndRow();
  row_number_ = 1;
  column_ = 0;
}

void TranscriptConsole::MoveCursor(int column, int row) {
  if (!IsOnScreen(column, row)) return;
  if (row != row_number_ && !row_.empty()) EndRow();
  const size_t to = static_cast<size_t>(column - 1);
  if (to < written_) EndRow();
  row_number_ = row;
  column_ = to;
}

void TranscriptConsole::SetAttribute(uint8_t) {}

void TranscriptConsole::RestoreNormalAttribute() {}

void TranscriptConsole::WriteText(std::string_view text) {
  if (row_.size() < column_) row_.resize(column_, ' ');
  row_.replace(column_, text.size(), text);
  column_ += text.size();
}

void TranscriptConsole::LineBreak() { EndRow(); }

void TranscriptConsole::BeginKeyWait() {
  if (row_.size() > written_) output_.Write(std::string_view(row_).substr(written_));
  written_ = row_.size();
  keyboard_.BeginKeyWait();
}

void TranscriptConsole::EndKeyWait() { keyboard_.EndKeyWait(); }

Key TranscriptConsole::ReadKeyCode() { return keyboard_.ReadKeyCode(); }

bool TranscriptConsole::BreakRequested() { return keyboard_.BreakRequested(); }

void TranscriptConsole::DiscardPendingKeys() { keyboard_.DiscardPendingKeys(); }

void TranscriptConsole::WriteStandardOutput(std::string_view text) {
  if (!row_.empty()) EndRow();
  std::string plain;
  for (const char c : text) {
    if (c != '\r') plain += c;
  }
  output_.Write(plain);
}

uint64_t TranscriptConsole::MonotonicMilliseconds() { return keyboard_.MonotonicMilliseconds(); }

void TranscriptConsole::EndRow() {
  std::string line = row_.substr(written_);
  line += '\n';
  output_.Write(line);
  row_.clear();
  column_ = 0;
  written_ = 0;
  ++row_number_;
}

}  // namespace moltar
