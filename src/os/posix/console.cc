// The terminal console keeps two sets of input modes apart from the saved
// ones: "quiet" (no echo, no line buffering, the interrupt key still raises
// SIGINT), in force for the console's whole life, and the key-wait modes,
// which also turn off flow control and the interrupt and quit keys so that
// Ctrl+S, Ctrl+Q and the quit key reach the program as ordinary keys. The
// interrupt key then arrives as its byte too, and the key reader makes it
// the break it always is on a terminal. The suspend key stays a signal key
// throughout: Ctrl+Z at the prompt stops the run as a shell's job, and the
// signal handlers give the terminal its own modes while it is stopped. The
// saved modes are registered with the signal handlers before anything is
// changed, so a termination at any moment finds them.
//
// Keys are read through a small buffer, which the shared key reader peeks
// into: it waits only a short moment after an Esc for the rest of an escape
// sequence. Pending input is never flushed at start: an Esc typed ahead ends
// the key wait at once.
//
// Output waits in the shared screen buffer and is written when the screen
// must be current: at a line break, before a key wait or the standard-output
// message, at destruction, and after a text write once the shared rule finds
// it due. Write errors are ignored: the screen is a courtesy, the files and
// the exit code are the result.
//
// On a terminal, everything written since the screen was cleared is also
// kept in a ScreenRecord. When the process was stopped and continued in the
// foreground, the signal handlers ask for a redraw; the next write, a Flush
// (the run calls one before it waits on an idle log), or the key wait at
// once (it wakes for the request), draws the whole record instead of only
// what is new, so a shell's lines written meanwhile are gone and every row
// is back where the script put it. Where the script goes to a file and the
// prompt to the terminal of the person at the keys, that terminal is the
// one registered, and a redraw shows the prompt's line there again.
#include "os/posix/console.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "os/posix/fd_output.h"
#include "os/posix/signals.h"

namespace moltar {

OsConsole::OsConsole(int input_fd, int output_fd, PromptLine* prompt)
    : input_fd_(input_fd), output_fd_(output_fd) {
  if (isatty(output_fd_) == 1) {
    output_is_terminal_ = true;
    error_on_screen_ = SameTerminal(2, output_fd_);
    RegisterScreenTerminal(output_fd_);
  } else if (prompt != nullptr && IsTerminal(prompt->fd())) {
    prompt_ = prompt;
    RegisterScreenTerminal(prompt->fd());
  }
  if (isatty(input_fd_) == 1 && tcgetattr(input_fd_, &saved_modes_) == 0) {
    input_is_terminal_ = true;
    key_rules_.alt_prefix = true;
    if ((saved_modes_.c_lflag & ISIG) != 0 && saved_modes_.c_cc[VINTR] != _POSIX_VDISABLE) {
      key_rules_.interrupt_code = saved_modes_.c_cc[VINTR];
    }
    quiet_modes_ = saved_modes_;
    quiet_modes_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    quiet_modes_.c_cc[VMIN] = 1;
    quiet_modes_.c_cc[VTIME] = 0;
    RegisterTerminalModes(input_fd_, saved_modes_);
    SetInputModes(quiet_modes_);
  }
}

OsConsole::~OsConsole() {
  // Whichever way the run ended, the colours go back to the terminal's own,
  // so that the shell's prompt after it does not inherit them; a console
  // that drew nothing changed none.
  if (drawn()) RestoreNormalAttribute();
  FlushScreen();
  ClearScreenTerminal();
  if (input_is_terminal_) {
    SetInputModes(saved_modes_);
    ClearTerminalModes();
  }
}

void OsConsole::ClearScreen() {
  AddCodes(kClearScreenCode);
  if (output_is_terminal_) screen_.Clear();
}

void OsConsole::MoveCursor(int column, int row) {
  AddCodes(CursorMoveCode(column, row));
  if (output_is_terminal_) screen_.MoveCursor(column, row);
}

void OsConsole::SetAttribute(uint8_t attribute) { WriteControl(AttributeCode(attribute)); }

void OsConsole::RestoreNormalAttribute() { WriteControl(kNormalAttributeCode); }

void OsConsole::WriteText(std::string_view text) {
  // Recorded first: a write that falls due draws the record on a redraw.
  if (output_is_terminal_) screen_.WriteText(text);
  AddText(text);
}

void OsConsole::LineBreak() {
  if (output_is_terminal_) screen_.WriteControl("\r\n");
  AddLineBreak();
}

void OsConsole::WriteControl(std::string_view bytes) {
  AddCodes(bytes);
  if (output_is_terminal_) screen_.WriteControl(bytes);
}

void OsConsole::BeginKeyWait() {
  if (!input_is_terminal_) return;
  termios raw = quiet_modes_;
  raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  SetInputModes(raw);
}

void OsConsole::EndKeyWait() {
  if (input_is_terminal_) SetInputModes(quiet_modes_);
}

Key OsConsole::ReadKeyCode() {
  FlushScreen();
  if (::moltar::BreakRequested()) return Key{Key::kBreak, 0};
  return ReadKeyFromBytes(*this, key_rules_);
}

bool OsConsole::BreakRequested() { return ::moltar::BreakRequested(); }

void OsConsole::DiscardPendingKeys() {
  input_begin_ = input_end_ = 0;
  if (input_is_terminal_) tcflush(input_fd_, TCIFLUSH);
}

void OsConsole::WriteStandardOutput(std::string_view text) {
  FlushScreen();
  // Recorded, so that a redraw keeps the runtime-error line.
  if (output_is_terminal_) screen_.WriteControl(text);
  WriteAllToFd(output_fd_, text);
}

FileError OsConsole::WriteOutput(std::string_view bytes) {
  FlushScreen();
  return WriteFailure(WriteAllToFd(output_fd_, bytes));
}

void OsConsole::WriteStandardError(std::string_view line) {
  FlushScreen();
  const std::string text = std::string(line) + "\n";
  if (error_on_screen_) screen_.WriteControl(text);
  WriteAllToFd(2, text);
}

void OsConsole::Flush() { FlushScreen(); }

uint64_t OsConsole::MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void OsConsole::WriteScreenBytes(std::string_view bytes) {
  // The record holds what is pending too; before the screen is first
  // cleared it holds nothing, and there is nothing to draw again.
  const bool requested = TakeRedrawRequest();
  if (requested && prompt_ != nullptr) prompt_->ShowAgain();
  const bool redraw = requested && !screen_.Replay().empty();
  WriteAllToFd(output_fd_, redraw ? screen_.Replay() : bytes);
}

void OsConsole::SetInputModes(const termios& modes) {
  RegisterProgramModes(modes);
  while (tcsetattr(input_fd_, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

ByteWait OsConsole::PeekByte(int timeout_ms, unsigned char* byte) {
  while (input_begin_ == input_end_) {
    if (input_ended_) return ByteWait::kEnded;
    switch (WaitForInputOrBreak(input_fd_, timeout_ms, output_is_terminal_ || prompt_ != nullptr)) {
      case InputWait::kReadable:
        break;
      case InputWait::kBreak:
        return ByteWait::kBreak;
      case InputWait::kTimedOut:
        return ByteWait::kTimedOut;
      case InputWait::kRedraw:
        FlushScreen();
        continue;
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
  return ByteWait::kByte;
}

void OsConsole::Consume() { ++input_begin_; }

}  // namespace moltar
