// The transcript keeps one row of a screen: text written at the cursor
// overwrites what the row holds there, as on the screen, and the row goes
// out whole when it ends. A move back into the part already written before
// a key wait cannot be undone on a transcript; it starts the row again on
// the next line instead.
#include "run/transcript_console.h"

#include <cstdio>
#include <limits>
#include <utility>

#include "run/diagnostics.h"
#include "run/version.h"

namespace moltar {

std::string IsoLocalTime(const std::tm& local, const std::tm& utc) {
  // The two broken-down times are at most a day apart.
  int days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  const int offset = days * 1440 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
  const int size = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', size / 60, size % 60);
  return text;
}

std::string TranscriptHeading(std::time_t now) {
  // The run is one thread: the C library's shared results are safe here.
  const std::tm* local = std::localtime(&now);
  if (local == nullptr) return VersionText();
  const std::tm local_time = *local;
  const std::tm* utc = std::gmtime(&now);
  if (utc == nullptr) return VersionText();
  return IsoLocalTime(local_time, *utc) + " " + VersionText();
}

TranscriptConsole::TranscriptConsole(Console& keyboard, TextSink& output, std::string heading,
                                     TextSink* prompt, std::string_view line_end)
    : keyboard_(keyboard),
      output_(output),
      heading_(std::move(heading)),
      prompt_(prompt),
      line_end_(line_end) {}

TranscriptConsole::~TranscriptConsole() {
  if (!row_.empty()) EndRow();
}

void TranscriptConsole::ClearScreen() {
  if (!row_.empty()) EndRow();
  if (!heading_.empty()) {
    Emit(heading_ + std::string(line_end_));
    heading_.clear();
  }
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
  if (row_.size() > written_) Emit(std::string_view(row_).substr(written_));
  written_ = row_.size();
  if (prompt_ != nullptr) prompt_->Write(row_);
  keyboard_.BeginKeyWait();
}

void TranscriptConsole::EndKeyWait() {
  keyboard_.EndKeyWait();
  if (prompt_ != nullptr) prompt_->Write("\r\n");
}

Key TranscriptConsole::ReadKeyCode() { return keyboard_.ReadKeyCode(); }

bool TranscriptConsole::BreakRequested() { return keyboard_.BreakRequested(); }

void TranscriptConsole::DiscardPendingKeys() { keyboard_.DiscardPendingKeys(); }

void TranscriptConsole::WriteStandardOutput(std::string_view text) {
  if (!row_.empty()) EndRow();
  std::string plain;
  for (const char c : text) {
    if (c == '\n') {
      plain += line_end_;
    } else if (c != '\r') {
      plain += c;
    }
  }
  Emit(plain);
}

FileError TranscriptConsole::WriteOutput(std::string_view bytes) { return output_.Write(bytes); }

void TranscriptConsole::WriteStandardError(std::string_view line) {
  if (!row_.empty()) EndRow();
  keyboard_.WriteStandardError(line);
}

size_t TranscriptConsole::RowWidth() { return std::numeric_limits<size_t>::max(); }

void TranscriptConsole::WriteRecordLine(std::string_view line) {
  if (!row_.empty()) EndRow();
  Emit(std::string(line) + std::string(line_end_));
}

void TranscriptConsole::Flush() { keyboard_.Flush(); }

uint64_t TranscriptConsole::MonotonicMilliseconds() { return keyboard_.MonotonicMilliseconds(); }

void TranscriptConsole::Emit(std::string_view bytes) {
  if (output_failed_) return;
  const FileError error = output_.Write(bytes);
  if (!error) return;
  output_failed_ = true;
  keyboard_.WriteStandardError(TranscriptFailureLine(error));
}

void TranscriptConsole::EndRow() {
  std::string line = row_.substr(written_);
  line += line_end_;
  Emit(line);
  row_.clear();
  column_ = 0;
  written_ = 0;
  ++row_number_;
}

}  // namespace moltar
