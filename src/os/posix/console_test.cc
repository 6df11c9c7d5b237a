/*
 * Runs OsConsole against real pseudo-terminals, pipes and a forked child, and checks terminal
 * modes, output bytes and decoded keys. The terminal tests type into the master side while the
 * console holds the slave, so the kernel's terminal driver takes part in what is read. The pipe
 * tests use the same reading path without terminal rules. Order matters throughout: a console must
 * be destroyed before its restored modes or its last output can be examined, and key-wait modes
 * must be set before keys are typed.
 */
#include "os/posix/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/posix/signals.h"
#include "support/termios_testing.h"

namespace moltar {
namespace {

// A pseudo-terminal: the console uses the slave side, the test types into
// the master side.
class Pty {
 public:
  Pty() { ok_ = openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0; }
  ~Pty() {
    if (ok_) {
      close(master_);
      close(slave_);
    }
  }
  bool ok() const { return ok_; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  termios Modes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
  }
  // The ASSERT leaves only this function, so after a short write the calling test carries on with
  // a recorded failure.
  void Type(const std::string& keys) const {
    ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(master_, keys.data(), keys.size()));
  }

 private:
  bool ok_ = false;
  int master_ = -1;
  int slave_ = -1;
};

// Everything the console writes to a pipe, once it is destroyed.
std::string Drain(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  // read returns 0 only once every write end is closed, so the caller closes its own first or this
  // loop blocks.
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(got));
  return bytes;
}

TEST(OsConsole, TerminalModesArePutBackExactly) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  // Unusual starting modes, so that "back to some default" cannot pass.
  termios start = pty.Modes();
  start.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  // Differs from the VMIN of 1 that the quiet modes set, so a destructor that left those in place
  // would be noticed.
  start.c_cc[VMIN] = 5;
  ASSERT_EQ(0, tcsetattr(pty.slave(), TCSANOW, &start));
  // Read back because tcsetattr reports success even when only some of the changes were made.
  const termios before = pty.Modes();
  {
    OsConsole console(pty.slave(), pty.slave());
    const termios alive = pty.Modes();
    EXPECT_EQ(0u, alive.c_lflag & ECHO) << "echo while alive";
    EXPECT_EQ(0u, alive.c_lflag & ICANON) << "line buffering while alive";
    EXPECT_NE(0u, alive.c_lflag & ISIG) << "interrupt key outside the key wait";

    console.BeginKeyWait();
    const termios waiting = pty.Modes();
    EXPECT_EQ(0u, waiting.c_lflag & (ECHO | ICANON)) << "during the key wait";
    EXPECT_EQ(0u, waiting.c_iflag & IXON) << "flow control during the key wait";
    EXPECT_EQ(_POSIX_VDISABLE, waiting.c_cc[VINTR]) << "the interrupt key is read as a key";
    EXPECT_EQ(_POSIX_VDISABLE, waiting.c_cc[VQUIT]) << "the quit key is read as a key";
    EXPECT_EQ(before.c_cc[VSUSP], waiting.c_cc[VSUSP]) << "the suspend key still stops";
    EXPECT_NE(0u, waiting.c_lflag & ISIG) << "the suspend key still stops";
    console.EndKeyWait();
    // EndKeyWait goes back to the quiet modes, not to the saved ones, hence the comparison with
    // `alive`.
    EXPECT_TRUE(test_support::SameModes(alive, pty.Modes())) << "after the key wait";
  }
  EXPECT_TRUE(test_support::SameModes(before, pty.Modes()));
}

TEST(OsConsole, OutputIsTheSameEscapeTextOnAnyFile) {
  int out[2];
  ASSERT_EQ(0, pipe(out));
  {
    OsConsole console(-1, out[1]);
    console.ClearScreen();
    console.MoveCursor(1, 11);
    // Column 81, column 0 and row 26 lie outside the 80 by 25 screen, and the expected text holds
    // nothing for these three moves. The valid ones appear row first: (1, 11) becomes "11;1".
    console.MoveCursor(81, 1);
    console.MoveCursor(0, 5);
    console.MoveCursor(80, 26);
    console.MoveCursor(80, 25);
    console.WriteText("ab\xcd");
    console.LineBreak();
    // 0x9E splits into blink (bit 7, code 5), background 1 (blue, 44) and foreground 14, which is
    // bright (1) plus yellow (33).
    console.SetAttribute(0x9E);
    console.RestoreNormalAttribute();
    console.WriteStandardOutput("Runtime error 002 at 0001:0002.\r\n");
  }
  close(out[1]);
  EXPECT_EQ(
      "\x1b[0m\x1b[2J\x1b[H"
      "\x1b[11;1H"
      "\x1b[25;80H"
      "ab\xcd\r\n"
      "\x1b[0;1;33;44;5m"
      "\x1b[0m"
      "Runtime error 002 at 0001:0002.\r\n"
      "\x1b[0m",  // the terminal's own colours again at the end
      Drain(out[0]));
  close(out[0]);
}

// How a key is decoded is the key reader's, tested in console_codes_test.cc;
// here are only the rules the console takes from its input: a terminal,
// read through its modes, sends Alt with a key as Esc and the key and has an
// interrupt key (Ctrl+C, as a new pseudo-terminal has it), a pipe has neither.
struct KeyCase {
  const char* name;
  std::string typed;
  std::vector<int> codes;  // kBreakKey: a break instead of a code
};
// Negative, so it cannot equal the code of any byte read.
constexpr int kBreakKey = -1;

// All cases run in turn on one console, so a byte left over from one would show up as a wrong key
// in the next.
const std::vector<KeyCase> kTerminalCases = {
    {"cursor up, read from the terminal in one piece", "\x1b[A", {0}},
    {"lone Esc, once the terminal has nothing more", "\x1b", {27}},
    {"Alt+x", "\x1bx", {0}},
    {"Ctrl+C", "a\x03", {'a', kBreakKey}},
    // The quit key and flow control are off during the key wait.
    {"Ctrl+\\, Ctrl+S and Ctrl+Q", "\x1c\x13\x11", {0x1c, 0x13, 0x11}},
};
const std::vector<KeyCase> kPipeCases = {
    {"lone Esc, then the end of the pipe", "\x1b", {27}},
    {"Esc then a letter", "\x1bx", {27, 'x'}},
    {"Ctrl+C", "a\x03", {'a', 3}},
};

void ExpectCodes(OsConsole& console, const KeyCase& c, const char* input) {
  for (size_t i = 0; i < c.codes.size(); ++i) {
    const Key key = console.ReadKeyCode();
    // Exactly as many keys are read as the case lists; a surplus key is left for whatever the
    // caller reads next.
    const Key::Kind kind = c.codes[i] == kBreakKey ? Key::kBreak : Key::kCode;
    EXPECT_EQ(kind, key.kind) << input << ", " << c.name << ", key " << i;
    if (kind == Key::kCode) {
      EXPECT_EQ(c.codes[i], key.code) << input << ", " << c.name << ", key " << i;
    }
  }
}

TEST(OsConsole, KeysOnATerminal) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  OsConsole console(pty.slave(), pty.slave());
  // The driver judges each byte as it arrives: typed before this call, Ctrl+C would be taken as a
  // signal key and Ctrl+S as flow control.
  console.BeginKeyWait();
  for (const KeyCase& c : kTerminalCases) {
    pty.Type(c.typed);
    ExpectCodes(console, c, "terminal");
  }
  console.EndKeyWait();
}

TEST(OsConsole, TheInterruptKeyIsWhateverTheTerminalSays) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  termios modes = pty.Modes();
  // Set before the console exists, because the constructor takes the interrupt key from the modes
  // it saves. Byte 3 is then an ordinary key and 0x18 the break.
  modes.c_cc[VINTR] = 0x18;  // stty intr ^X
  ASSERT_EQ(0, tcsetattr(pty.slave(), TCSANOW, &modes));
  {
    OsConsole console(pty.slave(), pty.slave());
    console.BeginKeyWait();
    pty.Type("\x03\x18");
    ExpectCodes(console, {"stty intr ^X", "", {3, kBreakKey}}, "terminal");
    console.EndKeyWait();
  }
  // VINTR still holds 0x18, but without ISIG the constructor sets no interrupt code, so the byte
  // arrives as a key.
  modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);  // stty -isig: no interrupt key at all
  ASSERT_EQ(0, tcsetattr(pty.slave(), TCSANOW, &modes));
  OsConsole console(pty.slave(), pty.slave());
  console.BeginKeyWait();
  pty.Type("\x18");
  ExpectCodes(console, {"stty -isig", "", {0x18}}, "terminal");
  console.EndKeyWait();
}

TEST(OsConsole, KeysFromAPipe) {
  for (const KeyCase& c : kPipeCases) {
    int in[2];
    ASSERT_EQ(0, pipe(in));
    ASSERT_EQ(static_cast<ssize_t>(c.typed.size()), write(in[1], c.typed.data(), c.typed.size()));
    close(in[1]);
    OsConsole console(in[0], -1);
    ExpectCodes(console, c, "pipe");
    EXPECT_EQ(Key::kEndOfInput, console.ReadKeyCode().kind) << c.name;
    // The console is still alive here, but its destructor touches the input only when that is a
    // terminal.
    close(in[0]);
  }
}

TEST(OsConsole, NoInputEndsTheWait) {
  int in[2];
  ASSERT_EQ(0, pipe(in));
  close(in[1]);
  OsConsole closed_pipe(in[0], -1);
  EXPECT_EQ(Key::kEndOfInput, closed_pipe.ReadKeyCode().kind) << "closed pipe";
  // The end is remembered in input_ended_, so asking again gives the same answer.
  EXPECT_EQ(Key::kEndOfInput, closed_pipe.ReadKeyCode().kind) << "closed pipe, again";
  close(in[0]);

  OsConsole closed_fd(in[0], -1);
  EXPECT_EQ(Key::kEndOfInput, closed_fd.ReadKeyCode().kind) << "closed descriptor";
}

TEST(OsConsole, DiscardedKeysAreGone) {
  int in[2];
  ASSERT_EQ(0, pipe(in));
  ASSERT_EQ(6, write(in[1], "abc\x1b[A", 6));
  OsConsole console(in[0], -1);
  EXPECT_EQ('a', console.ReadKeyCode().code);
  // The first read took all six bytes into the console's buffer, so five are still there. Without
  // emptying it, the next key would be 'b' instead of 'z'.
  console.DiscardPendingKeys();
  ASSERT_EQ(1, write(in[1], "z", 1));
  EXPECT_EQ('z', console.ReadKeyCode().code);
  close(in[0]);
  close(in[1]);
}

TEST(OsConsole, BreakEndsTheKeyWait) {
  int ready[2];
  int in[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(in));
  // A child process takes the SIGINT, so neither the handlers nor the break request reach the test
  // runner.
  const pid_t child = fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    alarm(10);  // a wait that misses the break ends by SIGALRM instead
    InstallSignalHandlers();
    OsConsole console(in[0], -1);
    const char byte = 'r';
    // Sent only after the handlers are installed; an earlier SIGINT would end the child by its
    // default action. The signal may still come before the wait starts, which ReadKeyCode covers
    // by checking for a break first.
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    const Key first = console.ReadKeyCode();
    // The break request stays set, so a second read must report it too.
    const Key second = console.ReadKeyCode();
    _exit(first.kind == Key::kBreak && second.kind == Key::kBreak && console.BreakRequested() ? 0
                                                                                              : 2);
  }
  // With the parent's copy closed, a child that dies early makes the read below return 0 instead
  // of hanging.
  close(ready[1]);
  char byte;
  ASSERT_EQ(1, read(ready[0], &byte, 1));
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(0, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  close(ready[0]);
  close(in[0]);
  close(in[1]);
}

}  // namespace
}  // namespace moltar
