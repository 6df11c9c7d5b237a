#include "run/transcript_console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "run/run_driver.h"
#include "support/fake_console.h"
#include "support/run_testing.h"
#include "support/virtual_disk.h"

namespace moltar {
namespace {

class StringSink final : public TextSink {
 public:
  void Write(std::string_view bytes) override { text += bytes; }
  std::string text;
};

// A keyboard that notes what the transcript held when the first key was read.
class WatchingKeyboard final : public FakeConsole {
 public:
  explicit WatchingKeyboard(const StringSink& sink) : sink_(sink) {}
  Key ReadKeyCode() override {
    if (keys_read == 0) shown_at_first_key = sink_.text;
    return FakeConsole::ReadKeyCode();
  }
  std::string shown_at_first_key;

 private:
  const StringSink& sink_;
};

const std::string kBanner =
    "MOLTAR, v1.5 (12-29-93)\n"
    "Transfer statistics for the sysop of a Renegade board [moltar]\n"
    "Help: man moltar explains the 22 parameters; on Windows, see README.md.\n"
    "\n";
const std::string kUpToTheLog = kBanner +
                                "Press <Esc> to Continue...\n"
                                "\n"
                                "Reading bbs/RENEGADE.DAT\n"
                                "\n"
                                "Reading transfer.log\n"
                                "\n";

TEST(TranscriptConsole, TheScriptIsPlainLinesWithTheCounterOnceAndTheErrorOnItsOwnLine) {
  const struct {
    const char* what;
    size_t words;
    void (*arrange)(VirtualDisk&, FakeConsole&);
    int exit_code;
    std::string transcript;
  } cases[] = {
      {"completed run", 22, [](VirtualDisk&, FakeConsole&) {}, 0,
       kUpToTheLog + "Reading Line #3\n"
                     "\n"
                     "Writing out/stats.ans\n"
                     "Writing out/stats.asc\n"
                     "\n"
                     "Operation Complete\n"},
      {"usage", 21, [](VirtualDisk&, FakeConsole&) {}, 0,
       kBanner + "\nPlease use (22) Parameters\n"},
      {"break at the prompt", 22,
       [](VirtualDisk&, FakeConsole& keys) {
         keys.keys = {{Key::kBreak, 0}};
       },
       255, kBanner + "Press <Esc> to Continue...^C\n"},
      {"missing board file", 22,
       [](VirtualDisk& d, FakeConsole&) { d.files.erase("bbs/renegade.dat"); }, 2,
       kBanner + "Press <Esc> to Continue...\n"
                 "\n"
                 "Reading bbs/RENEGADE.DAT\n"
                 "\n"
                 "Runtime error 002 at 0001:0A3F.\n"},
      {"log close fails after the count", 22,
       [](VirtualDisk& d, FakeConsole&) { d.close_errors["transfer.log"] = 162; }, 162,
       kUpToTheLog + "Reading Line #3\n"
                     "Runtime error 162 at 0001:0BC8.\n"},
      {"counter redrawn at every block", 22,
       [](VirtualDisk& d, FakeConsole& keys) {
         std::string log;
         for (int i = 0; i < 5000; ++i) log += "Z 1000 2000\r\n";
         d.files["transfer.log"] = log;
         d.read_size = 1000;
         keys.clock_step_ms = 1000;
       },
       0,
       kUpToTheLog + "Reading Line #5000\n"
                     "\n"
                     "Writing out/stats.ans\n"
                     "Writing out/stats.asc\n"
                     "\n"
                     "Operation Complete\n"},
  };
  for (const auto& c : cases) {
    VirtualDisk disk;
    PutSampleBoard(disk);
    StringSink sink;
    WatchingKeyboard keyboard(sink);
    keyboard.keys = SampleKeys();
    c.arrange(disk, keyboard);
    std::vector<std::string> arguments = Arguments();
    arguments.resize(c.words);
    {
      TranscriptConsole console(keyboard, sink);
      EXPECT_EQ(c.exit_code, RunDriver(arguments, console, disk)) << c.what;
    }
    EXPECT_EQ(c.transcript, sink.text) << c.what;
    if (keyboard.keys_read > 0) {  // the prompt was out before the first key
      EXPECT_EQ(kBanner + "Press <Esc> to Continue...", keyboard.shown_at_first_key) << c.what;
    }
  }
}

}  // namespace
}  // namespace moltar
