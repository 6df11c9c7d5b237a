// The Windows console keeps the bytes of the POSIX terminal console: the
// escape texts come from the same functions, character for character, and
// Windows 10 and later interpret them once virtual-terminal processing is
// on. Where it cannot be turned on, or is accepted but not acted on (an
// older console, Wine's), each escape text's effect is made through the
// console API instead, so the screen looks the same; a pipe or file gets the
// bytes in every case.
//
// The text is UTF-8 (names may hold any character): a console is given it
// as UTF-16, so that it shows the characters whatever its code page; a pipe
// or file gets the UTF-8 bytes, as from the Linux build.
//
// Keys from a console come as input records. Only key presses count; the
// shift, control and lock keys alone are no keystroke, and a key held down
// counts as many times as it repeats. During the key wait the console's
// processed input is off, so Ctrl+C arrives as a key record of code 3, which
// is read as the break, as a POSIX terminal's interrupt key is (its byte is
// read during the key wait there too); Ctrl+Break always raises the control
// event, which wakes the wait through the break event. Keys typed ahead are never flushed: an Esc
// typed before the prompt ends the wait at once.
//
// Keys from a pipe or file go through the POSIX console's key reader: an Esc
// is a key on its own only when no '[' or 'O' follows it at once. An anonymous
// pipe cannot be waited on with a time limit, so a wait on one polls its
// fill level and the break event in short steps.
#include "os/win32/console.h"

#include "os/win32/file_error.h"
#include "os/win32/signals.h"
#include "os/win32/text.h"

namespace moltar {
namespace {

// The code of Ctrl+C, the break when the console hands it over as a key.
constexpr int kControlC = 3;

// One step of the wait on a pipe.
constexpr DWORD kPipePollMilliseconds = 5;
// The most that one WriteFile call is given.
constexpr size_t kWriteChunk = 1u << 20;

bool IsHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Hands `text` to `write` piece by piece, until all of it went or a write
// fails or takes nothing: then that failure.
template <typename Char, typename Write>
FileError WriteInPieces(std::basic_string_view<Char> text, Write write) {
  while (!text.empty()) {
    const DWORD size = static_cast<DWORD>(text.size() < kWriteChunk ? text.size() : kWriteChunk);
    DWORD written = 0;
    // A write that succeeds and takes nothing leaves an older code behind
    // in GetLastError: it is a write fault of its own.
    if (!write(text.data(), size, &written)) {
      const DWORD code = GetLastError();
      return SystemFailure(code != 0 ? code : ERROR_WRITE_FAULT);
    }
    if (written == 0) return SystemFailure(ERROR_WRITE_FAULT);
    text.remove_prefix(written);
  }
  return kNoError;
}

// Keys that only change what other keys mean.
bool IsShiftKey(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// Some consoles accept virtual-terminal processing but show the escape
// texts as characters all the same (Wine's, for one). A harmless one tells:
// interpreted, it leaves the cursor where it was. Shown, it is blanked again.
bool InterpretsEscapes(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO before;
  CONSOLE_SCREEN_BUFFER_INFO after;
  constexpr char kProbe[] = "\x1b[0m";
  constexpr DWORD kProbeSize = sizeof kProbe - 1;
  DWORD written = 0;
  if (GetConsoleScreenBufferInfo(output, &before) == 0 ||
      ::WriteFile(output, kProbe, kProbeSize, &written, nullptr) == 0 ||
      GetConsoleScreenBufferInfo(output, &after) == 0) {
    return true;  // no way to tell: the mode is taken at its word
  }
  if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
      after.dwCursorPosition.Y == before.dwCursorPosition.Y) {
    return true;
  }
  DWORD blanked = 0;
  FillConsoleOutputCharacterA(output, ' ', kProbeSize, before.dwCursorPosition, &blanked);
  SetConsoleCursorPosition(output, before.dwCursorPosition);
  return false;
}

}  // namespace

FileError WriteUtf8(HANDLE handle, std::string_view text) {
  if (!IsHandle(handle)) return SystemFailure(ERROR_INVALID_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode) != 0) {
    std::wstring wide;
    for (const wchar_t c : WideFromUtf8(text)) {
      if (c == L'\n' && (wide.empty() || wide.back() != L'\r')) wide += L'\r';
      wide += c;
    }
    return WriteInPieces(std::wstring_view(wide),
                         [handle](const wchar_t* piece, DWORD size, DWORD* written) {
                           return WriteConsoleW(handle, piece, size, written, nullptr) != 0;
                         });
  }
  return WriteInPieces(text, [handle](const char* piece, DWORD size, DWORD* written) {
    return ::WriteFile(handle, piece, size, written, nullptr) != 0;
  });
}

OsConsole::OsConsole(HANDLE input, HANDLE output) : input_(input), output_handle_(output) {
  DWORD mode = 0;
  if (IsHandle(output) && GetConsoleMode(output, &mode) != 0) {
    output_is_console_ = true;
    saved_output_mode_ = mode;
  }
  if (IsHandle(input) && GetConsoleMode(input, &mode) != 0) {
    input_is_console_ = true;
    saved_input_mode_ = mode;
  } else {
    input_is_pipe_ = IsHandle(input) && GetFileType(input) == FILE_TYPE_PIPE;
  }
  RegisterConsoleModes(input_is_console_ ? input : nullptr, saved_input_mode_,
                       output_is_console_ ? output : nullptr, saved_output_mode_);

  const DWORD terminal_mode =
      saved_output_mode_ | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  if (output_is_console_ &&
      (SetConsoleMode(output, terminal_mode) == 0 || !InterpretsEscapes(output))) {
    SetConsoleMode(output, saved_output_mode_);
    output_kind_ = Output::kLegacyConsole;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(output, &info) != 0) {
      normal_attribute_ = static_cast<WORD>(info.wAttributes & 0xFF);
      window_left_ = info.srWindow.Left;
      window_top_ = info.srWindow.Top;
    }
  }
  if (input_is_console_) {
    quiet_input_mode_ =
        (saved_input_mode_ &
         ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_MOUSE_INPUT |
                             ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT)) |
        ENABLE_PROCESSED_INPUT;
    SetConsoleMode(input, quiet_input_mode_);
  }
}

OsConsole::~OsConsole() {
  // Whichever way the run ended, the colours go back to the terminal's own,
  // so that the shell's prompt after it does not inherit them; a console
  // that drew nothing changed none.
  if (drawn()) RestoreNormalAttribute();
  FlushScreen();
  if (input_is_console_) SetConsoleMode(input_, saved_input_mode_);
  if (output_is_console_) SetConsoleMode(output_handle_, saved_output_mode_);
  ClearConsoleModes();
}

void OsConsole::ClearScreen() {
  if (output_kind_ == Output::kLegacyConsole) {
    LegacyClear();
    return;
  }
  AddCodes(kClearScreenCode);
}

void OsConsole::MoveCursor(int column, int row) {
  if (!IsOnScreen(column, row)) return;
  if (output_kind_ == Output::kLegacyConsole) {
    LegacyMove(column, row);
    return;
  }
  AddCodes(CursorMoveCode(column, row));
}

void OsConsole::SetAttribute(uint8_t attribute) {
  if (output_kind_ == Output::kLegacyConsole) {
    FlushScreen();
    // The console has no blink: bit 7 would brighten the background instead.
    SetConsoleTextAttribute(output_handle_, static_cast<WORD>(attribute & 0x7F));
    return;
  }
  AddCodes(AttributeCode(attribute));
}

void OsConsole::RestoreNormalAttribute() {
  if (output_kind_ == Output::kLegacyConsole) {
    FlushScreen();
    SetConsoleTextAttribute(output_handle_, normal_attribute_);
    return;
  }
  AddCodes(kNormalAttributeCode);
}

void OsConsole::WriteText(std::string_view text) { AddText(text); }

void OsConsole::LineBreak() { AddLineBreak(); }

// Keys from a pipe leave the console's Ctrl+C a break, as on a terminal.
void OsConsole::BeginKeyWait() {
  if (!input_is_console_) return;
  SetConsoleMode(input_, quiet_input_mode_ & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
}

void OsConsole::EndKeyWait() {
  if (input_is_console_) SetConsoleMode(input_, quiet_input_mode_);
}

Key OsConsole::ReadKeyCode() {
  FlushScreen();
  if (::moltar::BreakRequested()) return Key{Key::kBreak, 0};
  return input_is_console_ ? ReadConsoleKey() : ReadKeyFromBytes(*this);
}

bool OsConsole::BreakRequested() { return ::moltar::BreakRequested(); }

void OsConsole::DiscardPendingKeys() {
  bytes_begin_ = bytes_end_ = 0;
  repeats_left_ = 0;
  if (input_is_console_) FlushConsoleInputBuffer(input_);
}

void OsConsole::WriteStandardOutput(std::string_view text) {
  FlushScreen();
  WriteScreenBytes(text);
}

FileError OsConsole::WriteOutput(std::string_view bytes) {
  FlushScreen();
  return WriteUtf8(output_handle_, bytes);
}

void OsConsole::WriteStandardError(std::string_view line) {
  FlushScreen();
  WriteUtf8(GetStdHandle(STD_ERROR_HANDLE), std::string(line) + "\n");
}

void OsConsole::Flush() { FlushScreen(); }

uint64_t OsConsole::MonotonicMilliseconds() { return GetTickCount64(); }

// A console takes characters, anything else the bytes; a closed pipe or
// handle drops the rest of the screen.
void OsConsole::WriteScreenBytes(std::string_view bytes) {
  if (!IsHandle(output_handle_)) return;
  if (output_is_console_) {
    WriteInPieces(std::wstring_view(WideFromUtf8(bytes)),
                  [this](const wchar_t* piece, DWORD size, DWORD* written) {
                    return WriteConsoleW(output_handle_, piece, size, written, nullptr) != 0;
                  });
  } else {
    WriteInPieces(bytes, [this](const char* piece, DWORD size, DWORD* written) {
      return ::WriteFile(output_handle_, piece, size, written, nullptr) != 0;
    });
  }
}

// "ESC [0m ESC [2J ESC [H": the normal attribute, every cell of the buffer
// blank in it, the cursor to the top left corner of the window.
void OsConsole::LegacyClear() {
  FlushScreen();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(output_handle_, &info) == 0) return;
  window_left_ = info.srWindow.Left;
  window_top_ = info.srWindow.Top;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD origin{0, 0};
  DWORD done = 0;
  SetConsoleTextAttribute(output_handle_, normal_attribute_);
  FillConsoleOutputCharacterA(output_handle_, ' ', cells, origin, &done);
  FillConsoleOutputAttribute(output_handle_, normal_attribute_, cells, origin, &done);
  SetConsoleCursorPosition(output_handle_, COORD{window_left_, window_top_});
}

void OsConsole::LegacyMove(int column, int row) {
  FlushScreen();
  const COORD place{static_cast<SHORT>(window_left_ + column - 1),
                    static_cast<SHORT>(window_top_ + row - 1)};
  SetConsoleCursorPosition(output_handle_, place);
}

Key OsConsole::ReadConsoleKey() {
  if (repeats_left_ > 0) {
    --repeats_left_;
    return Key{Key::kCode, repeated_code_};
  }
  if (input_ended_) return Key{Key::kEndOfInput, 0};
  for (;;) {
    const HANDLE waits[2] = {input_, BreakEvent()};
    const DWORD count = waits[1] != nullptr ? 2 : 1;
    const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (::moltar::BreakRequested()) return Key{Key::kBreak, 0};
    INPUT_RECORD record;
    DWORD got = 0;
    if (woke == WAIT_FAILED || ReadConsoleInputA(input_, &record, 1, &got) == 0) {
      input_ended_ = true;
      return Key{Key::kEndOfInput, 0};
    }
    if (got == 0 || record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    int character = static_cast<unsigned char>(key.uChar.AsciiChar);
    if (key.bKeyDown == 0) {
      // A character typed as Alt and digits on the keypad comes with the
      // release of Alt.
      if (key.wVirtualKeyCode == VK_MENU && character != 0) return Key{Key::kCode, character};
      continue;
    }
    if (character == 0 && IsShiftKey(key.wVirtualKeyCode)) continue;
    // The Esc key is 27 even where a console leaves its character out
    // (Wine's terminal-backed console does).
    if (character == 0 && key.wVirtualKeyCode == VK_ESCAPE) character = kEscapeCode;
    if (character == kControlC) return Key{Key::kBreak, 0};
    if (key.wRepeatCount > 1) {
      repeated_code_ = character;
      repeats_left_ = key.wRepeatCount - 1;
    }
    return Key{Key::kCode, character};
  }
}

// The time limit holds on a pipe; a file or device is read at once. A read
// of nothing is the end: the end of a file, a pipe whose writer has gone, or
// no input at all.
ByteWait OsConsole::PeekByte(int timeout_ms, unsigned char* byte) {
  while (bytes_begin_ == bytes_end_) {
    if (input_ended_) return ByteWait::kEnded;
    if (input_is_pipe_) {
      const uint64_t start = MonotonicMilliseconds();
      for (;;) {
        DWORD available = 0;
        // A failure here (the writer gone) is found again by the read.
        if (PeekNamedPipe(input_, nullptr, 0, nullptr, &available, nullptr) == 0 || available > 0) {
          break;
        }
        if (timeout_ms >= 0 &&
            MonotonicMilliseconds() - start >= static_cast<uint64_t>(timeout_ms)) {
          return ByteWait::kTimedOut;
        }
        const HANDLE event = BreakEvent();
        if (event != nullptr) {
          WaitForSingleObject(event, kPipePollMilliseconds);
        } else {
          Sleep(kPipePollMilliseconds);
        }
        if (::moltar::BreakRequested()) return ByteWait::kBreak;
      }
    } else if (::moltar::BreakRequested()) {
      return ByteWait::kBreak;
    }
    DWORD got = 0;
    if (IsHandle(input_) && ::ReadFile(input_, bytes_, kInputCapacity, &got, nullptr) != 0 &&
        got > 0) {
      bytes_begin_ = 0;
      bytes_end_ = got;
    } else {
      input_ended_ = true;
    }
  }
  *byte = bytes_[bytes_begin_];
  return ByteWait::kByte;
}

void OsConsole::Consume() { ++bytes_begin_; }

}  // namespace moltar
