// The program on Windows: the run driver over the Windows console and files.
//
// Windows hands a program its command line as one text, as DOS did, so the
// words are divided from that text itself by the command line's word rule
// rather than by the C runtime's quoting rules: quotation marks stay
// ordinary characters, as they always were for the board's tools. The text
// is taken in UTF-16, so that any name reaches the run, and handed on as
// UTF-8, as the Linux build receives it. The critical-error dialog is turned
// off, so a drive that is not ready fails at once with its error number
// instead of asking the user. A standard output that is not a console (a
// file, a pipe) gets the script as a plain transcript, headed by the date and
// the version; the Windows console then only gives the keys, and when those
// come from a console the prompt is shown there too (on the standard error
// when it is a console, else on CONOUT$), so the person at it sees what the
// run waits for. A request to show a display file or make a page of it
// goes its own way, on the console only when it shows one there.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "os/win32/api.h"
#include "os/win32/break.h"
#include "os/win32/console.h"
#include "os/win32/disk.h"
#include "os/win32/text.h"
#include "run/display_request.h"
#include "run/parameters.h"
#include "run/run_driver.h"
#include "run/standard_output.h"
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

// A request's result on the standard output handle: every byte, or the
// failure with Windows' words for it.
class HandleStandardOutput final : public moltar::StandardOutput {
 public:
  explicit HandleStandardOutput(HANDLE handle) : handle_(handle) {}
  bool IsTerminal() override { return IsConsole(handle_); }
  moltar::FileError Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD size = static_cast<DWORD>(bytes.size() < kChunk ? bytes.size() : kChunk);
      if (::WriteFile(handle_, bytes.data(), size, &written, nullptr) == 0) {
        return moltar::WindowsFailure(GetLastError());
      }
      if (written == 0) return moltar::WindowsFailure(ERROR_DISK_FULL);
      bytes.remove_prefix(written);
    }
    return moltar::kNoError;
  }

 private:
  static constexpr size_t kChunk = 1u << 20;
  HANDLE handle_;
};

// --show and --html: no script, no transcript. The console draws only for
// --show on a console, and then takes its keys from the standard input;
// otherwise it only gives the standard error.
int DisplayRequest(moltar::Request request, const std::vector<std::string>& words) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const bool on_screen = request == moltar::Request::kShow && IsConsole(output);
  moltar::Win32Console console(on_screen ? GetStdHandle(STD_INPUT_HANDLE) : nullptr,
                               on_screen ? output : nullptr);
  HandleStandardOutput standard_output(output);
  moltar::Win32Disk disk;
  return request == moltar::Request::kShow
             ? moltar::ShowRequest(words, console, disk, standard_output)
             : moltar::HtmlRequest(words, console, disk, standard_output);
}

}  // namespace

int main() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  moltar::InstallBreakHandler();
  const wchar_t* line = GetCommandLineW();
  const std::string text = moltar::Utf8FromWide(line != nullptr ? line : L"");
  const std::vector<std::string> arguments{std::string(CommandTail(text))};
  const std::vector<std::string> words = moltar::SplitWords(arguments);
  const moltar::Request request = moltar::ReadRequest(words);
  if (request == moltar::Request::kShow || request == moltar::Request::kHtml) {
    return DisplayRequest(request, words);
  }
  moltar::Win32Disk disk;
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
    moltar::Win32Console keyboard(input, on_screen ? output : nullptr);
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
