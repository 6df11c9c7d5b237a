// What the terminal console and the Windows console share, free of any
// operating system: the escape texts they write, the buffer their output
// waits in and when it is due on the screen, and how the bytes of a key from
// a terminal or a pipe become one key code.
//
// The escape texts are ECMA-48 and the same bytes on every platform, so a
// run's screen can be recorded on one and compared with another. The key
// reader sees its input only through `KeyBytes`, a byte it may peek at with
// a time limit and then consume, so the same rules hold for a terminal, a
// POSIX pipe and a Windows pipe or file.
#ifndef MOLTAR_OS_CONSOLE_CODES_H_
#define MOLTAR_OS_CONSOLE_CODES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "colour/colour.h"
#include "run/console.h"

namespace moltar {

constexpr unsigned char kEscapeCode = 27;

// The normal attribute, every cell blank, the cursor to the top left.
constexpr std::string_view kClearScreenCode = "\x1b[0m\x1b[2J\x1b[H";
// The cursor to the 1-based position; empty for a position off the screen.
std::string CursorMoveCode(int column, int row);

// Whether text just added to `pending_size` buffered bytes should be written
// now, `since_write_ms` after the last write: a fast-changing progress line
// costs a bounded number of writes yet is never far behind.
bool ScreenWriteDue(size_t pending_size, uint64_t since_write_ms);

// A console's buffered output bytes. They reach the screen in one write,
// in the order they were added: at a line break and a FlushScreen at once,
// after a text once ScreenWriteDue finds it due, and escape texts with what
// follows them.
class ScreenBytes {
 public:
  void AddCodes(std::string_view codes) {
    pending_ += codes;
    drawn_ = true;
  }
  void AddText(std::string_view text);
  // CR LF, then everything written.
  void AddLineBreak();
  void FlushScreen();
  // True once anything was added: a console that drew nothing (a request's
  // plain output) leaves the screen's colours alone too.
  bool drawn() const { return drawn_; }

 protected:
  ~ScreenBytes() = default;

 private:
  // Writes `bytes` (empty at a flush with nothing pending) whole, or as
  // much as the screen takes; a failure is ignored, the screen being a
  // courtesy.
  virtual void WriteScreenBytes(std::string_view bytes) = 0;
  // The console's clock: its override of Console::MonotonicMilliseconds
  // answers this one too.
  virtual uint64_t MonotonicMilliseconds() = 0;

  std::string pending_;
  uint64_t last_flush_ms_ = 0;
  bool drawn_ = false;
};

// How long the bytes of one escape sequence may lag behind each other.
constexpr int kSequenceGapMilliseconds = 30;

enum class ByteWait { kByte, kTimedOut, kBreak, kEnded };

// A console's buffered input bytes.
class KeyBytes {
 public:
  // Makes sure a byte is buffered, waiting at most `timeout_ms` (< 0: no
  // limit), and gives it; it stays buffered until Consume. kEnded once no
  // byte can ever come, from then on.
  virtual ByteWait PeekByte(int timeout_ms, unsigned char* byte) = 0;
  // Drops the byte PeekByte gave.
  virtual void Consume() = 0;

 protected:
  ~KeyBytes() = default;
};

// What the bytes of an input mean beyond the escape sequences every input
// shares. A pipe or file has neither rule: its bytes are keys as they stand.
struct KeyRules {
  // The byte that is a break request, as the interrupt key of a terminal
  // (whatever `stty intr` made it) is; -1 for none.
  int interrupt_code = -1;
  // Whether an Esc followed at once by a printable byte or DEL is one key,
  // as a terminal sends Alt with a key: a key without a character.
  bool alt_prefix = false;
};

// Waits for one key. A cursor or function key (an escape sequence: CSI, SS3
// or the Linux console's "ESC [ [ x") is one key of code 0, and so is Alt
// with a key when `rules.alt_prefix`. An Esc followed by nothing within
// kSequenceGapMilliseconds, or by anything else, is 27 and leaves what
// follows for the next call. `rules.interrupt_code` as the first byte, and a
// break while waiting for the first byte, are kBreak; no byte to be had is
// kEndOfInput.
Key ReadKeyFromBytes(KeyBytes& bytes, const KeyRules& rules = KeyRules{});

}  // namespace moltar

#endif  // MOLTAR_OS_CONSOLE_CODES_H_
