/*
 * Checks the escape texts, the rule for when output is due, and the key reader, without a terminal
 * or a real clock. RecordedScreen and ScriptedBytes supply the virtual functions that ScreenBytes
 * and KeyBytes leave open: one has a clock the test moves, the other gives input in bursts whose
 * gaps act as pauses. The key tests call ReadKeyFromBytes repeatedly on one script, since a byte
 * that one call leaves unread has to turn up in the next.
 */
#include "os/console_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moltar {
namespace {

TEST(ConsoleCodes, CursorMovesNameTheRowFirstAndStayOnTheScreen) {
  struct Case {
    int column;
    int row;
    const char* expected;
  } const cases[] = {
      {1, 1, "\x1b[1;1H"},
      {1, 11, "\x1b[11;1H"},
      {80, 25, "\x1b[25;80H"},
      {7, 3, "\x1b[3;7H"},
      {0, 5, ""},
      {81, 1, ""},
      {80, 26, ""},
      {1, 0, ""},
      {-1, -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CursorMoveCode(c.column, c.row)) << c.column << "," << c.row;
    // Ties the two functions together: the code is empty exactly for the positions that IsOnScreen
    // refuses.
    EXPECT_EQ(c.expected[0] != '\0', IsOnScreen(c.column, c.row)) << c.column << "," << c.row;
  }
}

TEST(ConsoleCodes, BufferedTextIsDueWhenLargeOrLate) {
  // Both limits are tried from either side: 4095 bytes after 24 ms still wait, while 4096 bytes at
  // once or a single byte after 25 ms are due.
  struct Case {
    size_t pending;
    uint64_t since_write_ms;
    bool due;
  } const cases[] = {
      {0, 0, false}, {4095, 24, false}, {4096, 0, true}, {1, 25, true}, {1, 1000000, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.due, ScreenWriteDue(c.pending, c.since_write_ms))
        << c.pending << " bytes, " << c.since_write_ms << " ms";
  }
}

// A screen that keeps each write apart, on a clock the test sets.
class RecordedScreen final : public ScreenBytes {
 public:
  std::vector<std::string> writes;
  uint64_t now_ms = 0;

 private:
  // Keeps a copy, because the view is of the pending buffer, which FlushScreen clears right after
  // this call.
  void WriteScreenBytes(std::string_view bytes) override { writes.emplace_back(bytes); }
  uint64_t MonotonicMilliseconds() override { return now_ms; }
};

TEST(ConsoleCodes, BufferedOutputReachesTheScreenInOneWriteWhenDue) {
  RecordedScreen screen;
  screen.AddCodes("\x1b[2J");
  screen.AddText("Lines: 1");
  // The time of the last write starts at 0, as this clock does, so at 24 ms the text waits and at
  // 25 ms all that is pending goes out in the order it was added.
  screen.now_ms = 24;
  screen.AddText(" 2");
  EXPECT_TRUE(screen.writes.empty()) << "codes and early text wait";
  screen.now_ms = 25;
  screen.AddText(" 3");
  EXPECT_EQ(std::vector<std::string>{"\x1b[2JLines: 1 2 3"}, screen.writes);

  screen.AddCodes("\x1b[5;1H");
  // Only 15 ms after the write at 25, so "Done" stays buffered until the line break sends it.
  screen.now_ms = 40;
  screen.AddText("Done");
  screen.AddLineBreak();
  EXPECT_EQ("\x1b[5;1HDone\r\n", screen.writes.back()) << "a line break writes at once";

  // The clock has not moved since the line break, so it is the size alone that makes this text
  // due.
  screen.AddText(std::string(4096, 'x'));
  EXPECT_EQ(std::string(4096, 'x'), screen.writes.back()) << "a full buffer goes at once";
  screen.AddCodes("\x1b[0m");
  screen.FlushScreen();
  EXPECT_EQ("\x1b[0m", screen.writes.back());
}

// Input that arrives in bursts: a wait with a time limit for more than the
// current burst times out; a wait without one gets the next burst. After the
// last burst comes the end of input, or a break that also ends any wait.
class ScriptedBytes final : public KeyBytes {
 public:
  ScriptedBytes(std::vector<std::string> bursts, bool break_at_end)
      : bursts_(std::move(bursts)), break_at_end_(break_at_end) {}

  // The order of the checks matters. A byte of the current burst comes before anything else; a
  // break at the end comes before the time-out, so it ends a limited wait too; and only a wait
  // without limit moves on to the next burst. At the end nothing advances, so the same answer is
  // given from then on.
  ByteWait PeekByte(int timeout_ms, unsigned char* byte) override {
    for (;;) {
      if (burst_ < bursts_.size() && at_ < bursts_[burst_].size()) {
        *byte = static_cast<unsigned char>(bursts_[burst_][at_]);
        return ByteWait::kByte;
      }
      const bool last = burst_ + 1 >= bursts_.size();
      if (last && break_at_end_) return ByteWait::kBreak;
      if (timeout_ms >= 0) return ByteWait::kTimedOut;
      if (last) return ByteWait::kEnded;
      ++burst_;
      at_ = 0;
    }
  }
  void Consume() override { ++at_; }

 private:
  std::vector<std::string> bursts_;
  bool break_at_end_;
  size_t burst_ = 0;
  size_t at_ = 0;
};

TEST(ConsoleCodes, EscapeSequencesAreKeysWithoutACharacter) {
  // `codes` lists the keys in the order they are read. For "CSI cut by a pause", the Esc, '[' and
  // '1' are consumed, the next peek times out and the key is 0; the 'x' of the second burst is
  // then a key of its own. DEL, 0x7F, lies just past the final bytes, so it ends the sequence but
  // is left as key 127.
  struct Case {
    const char* name;
    std::vector<std::string> bursts;
    std::vector<int> codes;
  } const cases[] = {
      {"cursor up (CSI)", {"\x1b[A"}, {0}},
      {"F1 (SS3)", {"\x1bOP"}, {0}},
      {"F1 on the Linux console", {"\x1b[[A"}, {0}},
      {"F5 with parameters", {"\x1b[15~"}, {0}},
      {"modified cursor key", {"\x1b[1;5C"}, {0}},
      {"parameters and an intermediate", {"\x1b[1;5 q"}, {0}},
      {"keys around a sequence", {"a\x1b[Bb"}, {'a', 0, 'b'}},
      {"lone Esc", {"\x1b"}, {27}},
      {"Esc, a pause, then '['", {"\x1b", "[A"}, {27, '[', 'A'}},
      {"Esc then a letter", {"\x1bx"}, {27, 'x'}},
      {"Esc and a line feed (echo -e)", {"\x1b\n"}, {27, '\n'}},
      {"two Esc", {"\x1b\x1b"}, {27, 27}},
      {"Esc then a cursor key", {"\x1b\x1b[B"}, {27, 0}},
      {"CSI cut by a pause", {"\x1b[1", "x"}, {0, 'x'}},
      {"SS3 cut by a pause", {"\x1bO", "P"}, {0, 'P'}},
      {"Linux form cut by a pause", {"\x1b[[", "A"}, {0, 'A'}},
      {"CSI with nothing after '['", {"\x1b[", "A"}, {0, 'A'}},
      {"a control byte ends a CSI", {"\x1b[1\x01z"}, {0, 1, 'z'}},
      {"DEL ends a CSI", {"\x1b[1\x7f"}, {0, 127}},
      {"Esc ends a CSI", {"\x1b[1\x1b[C"}, {0, 0}},
      {"bytes above 127 and NUL", {std::string("\xcd\0", 2)}, {0xCD, 0}},
      {"keys in separate bursts", {"a", "b"}, {'a', 'b'}},
  };
  for (const Case& c : cases) {
    ScriptedBytes bytes(c.bursts, false);
    for (size_t i = 0; i < c.codes.size(); ++i) {
      // Uses the default rules, with no interrupt byte and no Alt, so an Esc before a letter stays
      // a separate key.
      const Key key = ReadKeyFromBytes(bytes);
      EXPECT_EQ(Key::kCode, key.kind) << c.name << ", key " << i;
      EXPECT_EQ(c.codes[i], key.code) << c.name << ", key " << i;
    }
    EXPECT_EQ(Key::kEndOfInput, ReadKeyFromBytes(bytes).kind) << c.name << ", at the end";
    // Asked twice, because the end of input must last.
    EXPECT_EQ(Key::kEndOfInput, ReadKeyFromBytes(bytes).kind) << c.name << ", after the end";
  }
}

TEST(ConsoleCodes, ATerminalSendsAltWithAKeyAsOneKeyAndItsInterruptKeyAsTheBreak) {
  constexpr int kBreak = -1;  // an expected break instead of a code
  const KeyRules ctrl_c{3, true};
  const KeyRules ctrl_x{0x18, true};  // after `stty intr ^X`
  // For "\x1b\x03", the 3 is outside 0x20 to 0x7F, so it does not join the Esc: the first key is
  // 27, and the 3 left in the buffer is the break of the next call. The literal with "b" is split
  // because "\x03b" would read as one hex escape.
  struct Case {
    const char* name;
    KeyRules rules;
    std::vector<std::string> bursts;
    std::vector<int> codes;
  } const cases[] = {
      {"Alt+x", ctrl_c, {"\x1bx"}, {0}},
      {"Alt+Space and Alt+Backspace", ctrl_c, {"\x1b \x1b\x7f"}, {0, 0}},
      {"Alt+x between keys", ctrl_c, {"a\x1bxb"}, {'a', 0, 'b'}},
      {"Esc, a pause, then a letter", ctrl_c, {"\x1b", "x"}, {27, 'x'}},
      {"Esc and a line feed", ctrl_c, {"\x1b\n"}, {27, '\n'}},
      {"two Esc", ctrl_c, {"\x1b\x1b"}, {27, 27}},
      {"cursor up", ctrl_c, {"\x1b[A"}, {0}},
      {"the interrupt key",
       ctrl_c,
       {"a\x03"
        "b"},
       {'a', kBreak, 'b'}},
      {"Esc then the interrupt key", ctrl_c, {"\x1b\x03"}, {27, kBreak}},
      {"another interrupt key", ctrl_x, {"\x03\x18"}, {3, kBreak}},
      {"a pipe has neither", KeyRules{}, {"\x1bx\x03"}, {27, 'x', 3}},
  };
  for (const Case& c : cases) {
    ScriptedBytes bytes(c.bursts, false);
    for (size_t i = 0; i < c.codes.size(); ++i) {
      const Key key = ReadKeyFromBytes(bytes, c.rules);
      EXPECT_EQ(c.codes[i] == kBreak ? Key::kBreak : Key::kCode, key.kind)
          << c.name << ", key " << i;
      // A break carries no character, so only its kind is compared.
      if (c.codes[i] != kBreak) {
        EXPECT_EQ(c.codes[i], key.code) << c.name << ", key " << i;
      }
    }
    EXPECT_EQ(Key::kEndOfInput, ReadKeyFromBytes(bytes, c.rules).kind) << c.name << ", at the end";
  }
}

TEST(ConsoleCodes, ABreakEndsTheKeyWaitButLeavesAnEscAKey) {
  ScriptedBytes after_letter({"a"}, true);
  EXPECT_EQ('a', ReadKeyFromBytes(after_letter).code);
  EXPECT_EQ(Key::kBreak, ReadKeyFromBytes(after_letter).kind);

  ScriptedBytes after_esc({"\x1b"}, true);
  // The short wait after the Esc is answered with the break, which is not a byte, so the Esc is
  // returned as 27. The break is not lost: the next call meets it while waiting for its first
  // byte.
  const Key esc = ReadKeyFromBytes(after_esc);
  EXPECT_EQ(Key::kCode, esc.kind);
  EXPECT_EQ(27, esc.code);
  EXPECT_EQ(Key::kBreak, ReadKeyFromBytes(after_esc).kind);
}

}  // namespace
}  // namespace moltar
