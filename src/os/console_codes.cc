// The escape texts are built by hand, digit by digit, so that they are the
// same bytes whatever the platform's library or locale would make of them.
//
// Terminals send cursor and function keys as escape sequences in one burst,
// so after an Esc the reader waits only a short moment for more: when '[' or
// 'O' follows, the whole sequence is swallowed as one key without a
// character; on a terminal, so is an Esc with a printable byte right behind
// it, which is how terminals send Alt and a key (a person cannot type Esc
// and a letter within that moment). Anything else, or nothing, makes the Esc
// a key of its own, and a byte that follows an Esc but does not start a
// sequence stays buffered for the next key.
#include "os/console_codes.h"

namespace moltar {
namespace {

// A text write reaches the screen once this much time has passed since the
// last write to it.
constexpr uint64_t kFlushIntervalMilliseconds = 25;
constexpr size_t kFlushSize = 4096;

void AppendDecimal(std::string* out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) out->push_back(digits[--count]);
}

// After "ESC [": the Linux console's "[ x" form, or parameter bytes
// (0x30-0x3F), intermediates (0x20-0x2F) and one final byte (0x40-0x7E). A
// byte outside these ranges ends the sequence and is left for the next key.
void SkipControlSequence(KeyBytes& bytes) {
  unsigned char byte = 0;
  if (bytes.PeekByte(kSequenceGapMilliseconds, &byte) != ByteWait::kByte) return;
  if (byte == '[') {
    bytes.Consume();
    if (bytes.PeekByte(kSequenceGapMilliseconds, &byte) == ByteWait::kByte) bytes.Consume();
    return;
  }
  while (bytes.PeekByte(kSequenceGapMilliseconds, &byte) == ByteWait::kByte) {
    if (byte >= 0x20 && byte <= 0x3F) {
      bytes.Consume();
      continue;
    }
    if (byte >= 0x40 && byte <= 0x7E) bytes.Consume();
    return;
  }
}

}  // namespace

std::string CursorMoveCode(int column, int row) {
  std::string code;
  if (!IsOnScreen(column, row)) return code;
  code += "\x1b[";
  AppendDecimal(&code, row);
  code += ';';
  AppendDecimal(&code, column);
  code += 'H';
  return code;
}

bool ScreenWriteDue(size_t pending_size, uint64_t since_write_ms) {
  return pending_size >= kFlushSize || since_write_ms >= kFlushIntervalMilliseconds;
}

void ScreenBytes::AddText(std::string_view text) {
  pending_ += text;
  drawn_ = true;
  if (ScreenWriteDue(pending_.size(), MonotonicMilliseconds() - last_flush_ms_)) FlushScreen();
}

void ScreenBytes::AddLineBreak() {
  pending_ += "\r\n";
  drawn_ = true;
  FlushScreen();
}

void ScreenBytes::FlushScreen() {
  WriteScreenBytes(pending_);
  pending_.clear();
  last_flush_ms_ = MonotonicMilliseconds();
}

Key ReadKeyFromBytes(KeyBytes& bytes, const KeyRules& rules) {
  unsigned char byte = 0;
  switch (bytes.PeekByte(-1, &byte)) {
    case ByteWait::kByte:
      break;
    case ByteWait::kBreak:
      return Key{Key::kBreak, 0};
    case ByteWait::kTimedOut:
    case ByteWait::kEnded:
      return Key{Key::kEndOfInput, 0};
  }
  bytes.Consume();
  if (byte == rules.interrupt_code) return Key{Key::kBreak, 0};
  if (byte != kEscapeCode) return Key{Key::kCode, byte};

  unsigned char next = 0;
  if (bytes.PeekByte(kSequenceGapMilliseconds, &next) != ByteWait::kByte) {
    return Key{Key::kCode, kEscapeCode};
  }
  if (next == '[') {
    bytes.Consume();
    SkipControlSequence(bytes);
    return Key{Key::kCode, 0};
  }
  if (next == 'O') {
    bytes.Consume();
    if (bytes.PeekByte(kSequenceGapMilliseconds, &next) == ByteWait::kByte) bytes.Consume();
    return Key{Key::kCode, 0};
  }
  if (rules.alt_prefix && next >= 0x20 && next <= 0x7F) {
    bytes.Consume();
    return Key{Key::kCode, 0};
  }
  return Key{Key::kCode, kEscapeCode};
}

}  // namespace moltar
