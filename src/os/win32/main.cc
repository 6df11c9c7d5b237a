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
// file, a pipe) gets the script as a plain transcript; the Windows console
// then only gives the keys.
#include <string>
#include <string_view>
#include <vector>

#include "os/win32/api.h"
#include "os/win32/break.h"
#include "os/win32/console.h"
#include "os/win32/disk.h"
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

// A transcript's output on a file handle; a failing write drops the rest.
class HandleSink final : public moltar::TextSink {
 public:
  explicit HandleSink(HANDLE handle) : handle_(handle) {}
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD size = static_cast<DWORD>(bytes.size());  // a transcript's row or message
      if (::WriteFile(handle_, bytes.data(), size, &written, nullptr) == 0 || written == 0) return;
      bytes.remove_prefix(written);
    }
  }

 private:
  HANDLE handle_;
};

}  // namespace

int main() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  moltar::InstallBreakHandler();
  const wchar_t* line = GetCommandLineW();
  const std::string text = moltar::Utf8FromWide(line != nullptr ? line : L"");
  const std::vector<std::string> arguments{std::string(CommandTail(text))};
  moltar::Win32Disk disk;
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD output_mode = 0;
  const bool on_screen = GetConsoleMode(output, &output_mode) != 0;
  moltar::Win32Console keyboard(GetStdHandle(STD_INPUT_HANDLE), on_screen ? output : nullptr);
  HandleSink standard_output(output);
  moltar::TranscriptConsole transcript(keyboard, standard_output);
  moltar::Console& console = on_screen ? static_cast<moltar::Console&>(keyboard) : transcript;
  return moltar::RunDriver(arguments, console, disk);
}
