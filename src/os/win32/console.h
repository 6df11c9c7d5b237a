// The console on Windows: the same escape sequences out as on a POSIX
// terminal, keys in through the console input API.
//
// Output goes to `output` as exactly the text the POSIX terminal console
// writes for the same calls, whether it is a pipe or file or a console (with
// virtual-terminal processing turned on, after one SGR reset that tests it),
// so a run's screen can be recorded and compared across the two builds. The
// text is UTF-8: a pipe or file gets its bytes, a console its characters,
// whatever the console's code page. Only on a console that does not act on
// escape sequences (older ones, Wine's) are the same effects made through
// the console API instead. Output is
// buffered and reaches the handle at every line break, before every key wait
// and the standard-output message, at destruction, and within moments of a
// text write; a failing write is ignored.
//
// When `input` is a console, echo and line input are off for the console's
// whole life; Ctrl+C and Ctrl+Break are a break request always, during the
// key wait too, as the interrupt key is on a POSIX terminal (a laptop
// without a Break key can still end a run waiting at the prompt). Each key
// press with a character gives its code, one without (cursor and function
// keys) gives 0, and the shift keys alone give nothing. When `input` is a
// pipe or file, its bytes are read as the POSIX console reads them, and
// Ctrl+C in the console stays a break request during the key wait too. Both
// handles' modes are saved at construction, registered with the control
// handler for the console's end, and put back exactly by the destructor.
#ifndef MOLTAR_OS_WIN32_CONSOLE_H_
#define MOLTAR_OS_WIN32_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/console_codes.h"
#include "os/win32/api.h"
#include "run/console.h"

namespace moltar {

// Writes UTF-8 `text` to `handle`: to a console as its characters (a line
// feed there as a carriage return and line feed), to anything else as the
// bytes. A failing write drops the rest and is returned, with Windows' words.
FileError WriteUtf8(HANDLE handle, std::string_view text);

class OsConsole : public Console, private KeyBytes, private ScreenBytes {
 public:
  OsConsole(HANDLE input, HANDLE output);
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
  // From a pipe or file: keys as ReadKeyFromBytes reads them; a read error
  // is kEndOfInput, from then on.
  Key ReadKeyCode() override;

  bool BreakRequested() override;
  void DiscardPendingKeys() override;
  void WriteStandardOutput(std::string_view text) override;
  // To the output handle, after what the screen holds so far.
  FileError WriteOutput(std::string_view bytes) override;
  // True when the output is a console.
  bool DrawsOnTerminal() override { return output_is_console_; }
  // To the standard error handle, after what the screen holds so far.
  void WriteStandardError(std::string_view line) override;
  void Flush() override;
  uint64_t MonotonicMilliseconds() override;

 private:
  enum class Output { kBytes, kLegacyConsole };

  void WriteScreenBytes(std::string_view bytes) override;
  // The console API's equivalents of the escape texts, on an old console.
  void LegacyClear();
  void LegacyMove(int column, int row);

  Key ReadConsoleKey();
  ByteWait PeekByte(int timeout_ms, unsigned char* byte) override;
  void Consume() override;

  HANDLE input_;
  HANDLE output_handle_;
  Output output_kind_ = Output::kBytes;
  bool input_is_console_ = false;
  bool input_is_pipe_ = false;
  bool output_is_console_ = false;
  DWORD saved_input_mode_ = 0;
  DWORD quiet_input_mode_ = 0;
  DWORD saved_output_mode_ = 0;
  WORD normal_attribute_ = 7;
  SHORT window_left_ = 0;
  SHORT window_top_ = 0;

  // A console key held down arrives once with a repeat count.
  int repeated_code_ = 0;
  int repeats_left_ = 0;

  static constexpr size_t kInputCapacity = 256;
  unsigned char bytes_[kInputCapacity];
  size_t bytes_begin_ = 0;
  size_t bytes_end_ = 0;
  bool input_ended_ = false;
};

}  // namespace moltar

#endif  // MOLTAR_OS_WIN32_CONSOLE_H_
