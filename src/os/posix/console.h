// The console on a terminal: ECMA-48 escape sequences out, keys in.
//
// Output goes to `output_fd` as the same bytes whether or not it is a
// terminal, so a run's screen can be recorded and compared; an `output_fd`
// of -1 draws nothing, for a console that only gives the keys. It is buffered
// and reaches the fd at every line break, before every key wait and the
// standard-output message, at destruction, within moments of a text write,
// and at a Flush; a failing write of the screen (a closed pipe, a closed fd)
// is ignored, while a request's output (WriteOutput) returns it. Lines for
// the standard error go to descriptor 2 after the screen is flushed. A
// screen drawn again after a stop keeps everything the run showed on it
// since it was cleared: the script, the runtime-error line, and the
// standard error's lines when descriptor 2 is the same terminal. When
// `input_fd` is a terminal, its modes are saved at construction, echo and line buffering are
// off for the console's whole life, and the destructor puts the saved modes
// back exactly; the saved modes are also registered with the signal handlers
// for a termination mid-run. The terminal's interrupt key (as `stty intr`
// set it) is a break request throughout: SIGINT outside a key wait, a key
// read as the break during one. Keys are read from `input_fd` the same way
// whether it is a terminal or a pipe, except that only a terminal has an
// interrupt key and sends Alt with a key as Esc and that key. An `output_fd`
// that is a terminal is registered with the signal handlers too, which give
// it its colours back.
#ifndef MOLTAR_OS_POSIX_CONSOLE_H_
#define MOLTAR_OS_POSIX_CONSOLE_H_

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/console_codes.h"
#include "os/screen_record.h"
#include "run/console.h"

namespace moltar {

class PromptLine;

class OsConsole : public Console, private KeyBytes, private ScreenBytes {
 public:
  // `prompt`, when given and a terminal while `output_fd` is none, is where
  // the prompt is shown to the person who types the key; it is shown there
  // again when the process is continued during the key wait.
  explicit OsConsole(int input_fd = 0, int output_fd = 1, PromptLine* prompt = nullptr);
  ~OsConsole() override;
  OsConsole(const OsConsole&) = delete;
  OsConsole& operator=(const OsConsole&) = delete;

  void ClearScreen() override;
  void MoveCursor(int column, int row) override;
  void SetAttribute(uint8_t attribute) override;
  void RestoreNormalAttribute() override;
  void WriteText(std::string_view text) override;
  void LineBreak() override;

  void BeginKeyWait() override;
  void EndKeyWait() override;
  // Keys as ReadKeyFromBytes reads them under the input's rules; a read
  // error is kEndOfInput, from then on.
  Key ReadKeyCode() override;

  bool BreakRequested() override;
  void DiscardPendingKeys() override;
  void WriteStandardOutput(std::string_view text) override;
  // To the output fd, after what the screen holds so far.
  FileError WriteOutput(std::string_view bytes) override;
  // True when the output fd is a terminal.
  bool DrawsOnTerminal() override { return output_is_terminal_; }
  // To descriptor 2, after what the screen holds so far.
  void WriteStandardError(std::string_view line) override;
  void Flush() override;
  uint64_t MonotonicMilliseconds() override;

 private:
  void WriteScreenBytes(std::string_view bytes) override;
  void WriteControl(std::string_view bytes);
  void SetInputModes(const termios& modes);
  ByteWait PeekByte(int timeout_ms, unsigned char* byte) override;
  void Consume() override;

  int input_fd_;
  int output_fd_;
  PromptLine* prompt_ = nullptr;
  bool output_is_terminal_ = false;
  bool error_on_screen_ = false;  // descriptor 2 is the screen's terminal
  bool input_is_terminal_ = false;
  termios saved_modes_{};
  termios quiet_modes_{};
  KeyRules key_rules_;
  ScreenRecord screen_;
  static constexpr size_t kInputCapacity = 256;
  unsigned char input_[kInputCapacity];
  size_t input_begin_ = 0;
  size_t input_end_ = 0;
  bool input_ended_ = false;
};

}  // namespace moltar

#endif  // MOLTAR_OS_POSIX_CONSOLE_H_
