// The program on Windows: the run driver over the Windows console and files.
//
// Windows hands a program its command line as one text, as DOS did, so the
// words are divided from that text itself by the command line's word rule
// rather than by the C runtime's quoting rules: quotation marks stay
// ordinary characters, as on the Linux build, so that a batch file's
// parameters reach the run as the sysop typed them. The text
// is taken in UTF-16, so that any name reaches the run, and handed on as
// UTF-8, as the Linux build receives it. The critical-error dialog is turned
// off, so a drive that is not ready fails at once with its error number
// instead of asking the user. A standard output that is not a console (a
// file, a pipe) gets the script as a plain transcript, headed by the date and
// the version; the Windows console then only gives the keys, and when those
// come from a console the prompt is shown there too (on the standard error
// when it is a console, else on CONOUT$), so the person at it sees what the
// run waits for.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "os/win32/api.h"
#include "os/win32/console.h"
#include "os/win32/disk.h"
#include "os/win32/signals.h"
#include "os/win32/text.h"
#include "run/run_driver.h"
#include "run/transcript_console.h"

namespace {

// The command line after the program's own name, which Windows gives either
// in quotation marks or up to the first blank or tab.
std::string_view CommandTail(std::string_view line) {
  size_t end = 0;
  if (!line.empty() && line.front() == '"') {
    end = line.find('"', 1);
    end = end == std::string_view::npos ? line.size() : end + 1;
  } else {
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  }
  return line.substr(end);
}

// A transcript's output on a file handle, or the prompt's place on the
// console, written as characters.
class HandleSink final : public moltar::TextSink {
 public:
  explicit HandleSink(HANDLE handle) : handle_(handle) {}
  moltar::FileError Write(std::string_view bytes) override {
    return moltar::WriteUtf8(handle_, bytes);
  }

 private:
  HANDLE handle_;
};

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

int main() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  moltar::InstallSignalHandlers();
  const wchar_t* line = GetCommandLineW();
  const std::string text = moltar::Utf8FromWide(line != nullptr ? line : L"");
  const std::vector<std::string> arguments{std::string(CommandTail(text))};
  moltar::OsDisk disk;
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD output_mode = 0;
  const bool on_screen = GetConsoleMode(output, &output_mode) != 0;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE prompt_handle = nullptr;
  bool prompt_opened = false;
  if (!on_screen && IsConsole(input)) {
    prompt_handle = GetStdHandle(STD_ERROR_HANDLE);
    if (!IsConsole(prompt_handle)) {
      prompt_handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
      prompt_opened = prompt_handle != INVALID_HANDLE_VALUE;
      if (!prompt_opened) prompt_handle = nullptr;
    }
  }
  int exit_code;
  {
    moltar::OsConsole keyboard(input, on_screen ? output : nullptr);
    HandleSink standard_output(output);
    HandleSink prompt(prompt_handle);
    moltar::TranscriptConsole transcript(keyboard, standard_output,
                                         moltar::TranscriptHeading(std::time(nullptr)),
                                         prompt_handle != nullptr ? &prompt : nullptr);
    moltar::Console& console = on_screen ? static_cast<moltar::Console&>(keyboard) : transcript;
    exit_code = moltar::RunDriver(arguments, console, disk);
  }
  if (prompt_opened) CloseHandle(prompt_handle);
  return exit_code;
}
