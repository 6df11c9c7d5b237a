// The terminal console keeps two sets of input modes apart from the saved
// ones: "quiet" (no echo, no line buffering, the interrupt key still raises
// SIGINT), in force for the console's whole life, and the key-wait modes,
// which also turn off signal keys and flow control so that Ctrl+C, Ctrl+S
// and Ctrl+Q reach the program as codes 3, 19 and 17. The saved modes are
// registered with the signal handlers before anything is changed, so a
// termination at any moment finds them.
//
// Keys are read through a small buffer. An Esc is only a key on its own when
// nothing follows it at once: terminals send cursor and function keys as
// escape sequences in one burst, so the reader waits a short moment after an
// Esc and, when '[' or 'O' follows, swallows the whole sequence as one key
// without a character. A byte that follows an Esc but does not start a
// sequence stays in the buffer for the next key. Pending input is never
// flushed at start: an Esc typed ahead ends the key wait at once.
//
// Output is collected in memory and written when the screen must be current:
// at a line break, before a key wait or the standard-output message, at
// destruction, and after a text write when some time has passed since the
// last write, so a fast-changing progress line costs a bounded number of
// writes yet is never far behind. Write errors are ignored: the screen is a
// courtesy, the files and the exit code are the result.
#include "os/terminal_console.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "os/signals.h"

namespace moltar {
namespace {

constexpr unsigned char kEscape = 27;
// How long the bytes of one escape sequence may lag behind each other.
constexpr int kSequenceGapMilliseconds = 30;
// A text write reaches the screen once this much time has passed since the
// last write to it.
constexpr uint64_t kFlushIntervalMilliseconds = 25;
constexpr size_t kFlushSize = 4096;
constexpr int kColumns = 80;
constexpr int kRows = 25;

// PC colour numbers 0-7 (black, blue, green, cyan, red, magenta, brown,
// grey) as ANSI colour digits.
constexpr char kAnsiColourDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

void AppendDecimal(std::string* out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) out->push_back(digits[--count]);
}

}  // namespace

TerminalConsole::TerminalConsole(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {
  if (isatty(input_fd_) == 1 && tcgetattr(input_fd_, &saved_modes_) == 0) {
    input_is_terminal_ = true;
    quiet_modes_ = saved_modes_;
    quiet_modes_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    quiet_modes_.c_cc[VMIN] = 1;
    quiet_modes_.c_cc[VTIME] = 0;
    RegisterTerminalModes(input_fd_, saved_modes_);
    SetInputModes(quiet_modes_);
  }
}

TerminalConsole::~TerminalConsole() {
  Flush();
  if (input_is_terminal_) {
    SetInputModes(saved_modes_);
    ClearTerminalModes();
  }
}

void TerminalConsole::ClearScreen() { output_ += "\x1b[0m\x1b[2J\x1b[H"; }

void TerminalConsole::MoveCursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  output_ += "\x1b[";
  AppendDecimal(&output_, row);
  output_ += ';';
  AppendDecimal(&output_, column);
  output_ += 'H';
}

void TerminalConsole::SetAttribute(uint8_t attribute) {
  output_ += "\x1b[0;";
  if ((attribute & 0x08) != 0) output_ += "1;";
  output_ += '3';
  output_ += kAnsiColourDigit[attribute & 0x07];
  output_ += ";4";
  output_ += kAnsiColourDigit[(attribute >> 4) & 0x07];
  if ((attribute & 0x80) != 0) output_ += ";5";
  output_ += 'm';
}

void TerminalConsole::RestoreNormalAttribute() { output_ += "\x1b[0m"; }

void TerminalConsole::WriteText(std::string_view text) {
  output_ += text;
  if (output_.size() >= kFlushSize ||
      MonotonicMilliseconds() - last_flush_ >= kFlushIntervalMilliseconds) {
    Flush();
  }
}

void TerminalConsole::LineBreak() {
  output_ += "\r\n";
  Flush();
}

void TerminalConsole::BeginKeyWait() {
  if (!input_is_terminal_) return;
  termios raw = quiet_modes_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
  SetInputModes(raw);
}

void TerminalConsole::EndKeyWait() {
  if (input_is_terminal_) SetInputModes(quiet_modes_);
}

Key TerminalConsole::ReadKeyCode() {
  Flush();
  if (::moltar::BreakRequested()) return Key{Key::kBreak, 0};
  unsigned char byte = 0;
  switch (PeekByte(-1, &byte)) {
    case Next::kByte:
      break;
    case Next::kBreak:
      return Key{Key::kBreak, 0};
    case Next::kTimedOut:
    case Next::kEnded:
      return Key{Key::kEndOfInput, 0};
  }
  Consume();
  if (byte != kEscape) return Key{Key::kCode, byte};

  unsigned char next = 0;
  if (PeekByte(kSequenceGapMilliseconds, &next) != Next::kByte) return Key{Key::kCode, kEscape};
  if (next == '[') {
    Consume();
    SkipControlSequence();
    return Key{Key::kCode, 0};
  }
  if (next == 'O') {
    Consume();
    if (PeekByte(kSequenceGapMilliseconds, &next) == Next::kByte) Consume();
    return Key{Key::kCode, 0};
  }
  return Key{Key::kCode, kEscape};
}

bool TerminalConsole::BreakRequested() { return ::moltar::BreakRequested(); }

void TerminalConsole::DiscardPendingKeys() {
  input_begin_ = input_end_ = 0;
  if (input_is_terminal_) tcflush(input_fd_, TCIFLUSH);
}

void TerminalConsole::WriteStandardOutput(std::string_view text) {
  Flush();
  WriteAll(text);
}

uint64_t TerminalConsole::MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void TerminalConsole::Flush() {
  WriteAll(output_);
  output_.clear();
  last_flush_ = MonotonicMilliseconds();
}

void TerminalConsole::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(output_fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // An output fd left non-blocking by whoever started us: wait until it
      // takes more, as a blocking one would.
      pollfd watched{output_fd_, POLLOUT, 0};
      poll(&watched, 1, -1);
    } else {
      return;  // a closed pipe or fd: the rest of the screen is dropped
    }
  }
}

void TerminalConsole::SetInputModes(const termios& modes) {
  while (tcsetattr(input_fd_, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

TerminalConsole::Next TerminalConsole::PeekByte(int timeout_ms, unsigned char* byte) {
  while (input_begin_ == input_end_) {
    if (input_ended_) return Next::kEnded;
    switch (WaitForInputOrBreak(input_fd_, timeout_ms)) {
      case InputWait::kReadable:
        break;
      case InputWait::kBreak:
        return Next::kBreak;
      case InputWait::kTimedOut:
        return Next::kTimedOut;
    }
    const ssize_t got = read(input_fd_, input_, kInputCapacity);
    if (got > 0) {
      input_begin_ = 0;
      input_end_ = static_cast<size_t>(got);
    } else if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    } else {
      input_ended_ = true;  // end of input, or no input to be had (EBADF, EIO)
    }
  }
  *byte = input_[input_begin_];
  return Next::kByte;
}

void TerminalConsole::Consume() { ++input_begin_; }

// After "ESC [": the Linux console's "[ x" form, or parameter bytes
// (0x30-0x3F), intermediates (0x20-0x2F) and one final byte (0x40-0x7E). A
// byte outside these ranges ends the sequence and is left for the next key.
void TerminalConsole::SkipControlSequence() {
  unsigned char byte = 0;
  if (PeekByte(kSequenceGapMilliseconds, &byte) != Next::kByte) return;
  if (byte == '[') {
    Consume();
    if (PeekByte(kSequenceGapMilliseconds, &byte) == Next::kByte) Consume();
    return;
  }
  while (PeekByte(kSequenceGapMilliseconds, &byte) == Next::kByte) {
    if (byte >= 0x20 && byte <= 0x3F) {
      Consume();
      continue;
    }
    if (byte >= 0x40 && byte <= 0x7E) Consume();
    return;
  }
}

}  // namespace moltar
