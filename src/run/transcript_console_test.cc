/*
 * Runs the whole driver through a transcript console and compares the bytes that come out with the
 * expected text. The disk, the keys and the sinks are held in memory, and the heading is a fixed
 * string, so the driver tests do not depend on the real time. In each of them the console lives in
 * an inner block: its destructor writes a row still open, so the sink is complete only after that
 * block closes. The last test leaves the driver out and checks the time arithmetic of the heading
 * alone.
 */
#include "run/transcript_console.h"

#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_driver.h"
#include "support/fake_console.h"
#include "support/run_testing.h"
#include "support/virtual_disk.h"

namespace moltar {
namespace {

using test_support::Arguments;
using test_support::FakeConsole;
using test_support::PutSampleBoard;
using test_support::SampleKeys;
using test_support::VirtualDisk;

// Keeps what it is given, or fails every write with `failure` when set.
class StringSink final : public TextSink {
 public:
  FileError Write(std::string_view bytes) override {
    // A failing write appends nothing, so `text` holds only bytes whose write was reported as
    // successful.
    if (failure) return failure;
    text += bytes;
    return kNoError;
  }
  std::string text;
  FileError failure;
};

// A keyboard that notes what the transcript held when the first key was read.
class WatchingKeyboard final : public FakeConsole {
 public:
  explicit WatchingKeyboard(const StringSink& sink) : sink_(sink) {}
  Key ReadKeyCode() override {
    // The snapshot is taken before the base class hands out the key, so it shows what had reached
    // the sink while the run was still waiting.
    if (keys_read == 0) shown_at_first_key = sink_.text;
    return FakeConsole::ReadKeyCode();
  }
  std::string shown_at_first_key;

 private:
  const StringSink& sink_;
};

const std::string kHeading = "2026-12-25T04:30:00+01:00 moltar 1.6.0";
// Built from kHeading when the program starts, so it must stay below it: strings in one source
// file are initialised in the order they are defined. The same holds for kUpToTheLog, which builds
// on this one.
const std::string kBanner =
    kHeading +
    "\n"
    "MOLTAR, v1.5 (12-29-93)\n"
    "Transfer statistics for the sysop of a Renegade board [moltar]\n"
    "Help: man moltar explains the 22 parameters; on Windows, see README.md.\n"
    "\n";
// The prompt reaches the sink in two writes, its text when the key wait begins and its line end
// when the row ends. Here they read as one line.
const std::string kUpToTheLog = kBanner +
                                "Press <Esc> to Continue...\n"
                                "\n"
                                "Reading bbs/RENEGADE.DAT\n"
                                "\n"
                                "Reading transfer.log\n"
                                "\n";

// `text` with each line feed replaced by `line_end`.
std::string WithLineEnds(std::string_view text, std::string_view line_end) {
  std::string replaced;
  for (const char c : text) {
    if (c == '\n') {
      replaced += line_end;
    } else {
      replaced += c;
    }
  }
  return replaced;
}

TEST(TranscriptConsole, TheScriptIsPlainLinesWithTheCounterOnceAndTheErrorOnItsOwnLine) {
  // `words` is the length the argument list is cut to, and `arrange` alters the sample disk or
  // keys for the case. Transcripts are written with plain line feeds and converted for each line
  // end tried.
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
                     "Operation Complete\n"
                     "3 lines read, 2 transfers counted\n"},
      {"usage", 21, [](VirtualDisk&, FakeConsole&) {}, 1,
       kBanner + "\nPlease use (22) Parameters\n"},
      {"break at the prompt", 22,
       [](VirtualDisk&, FakeConsole& keys) {
         // The prompt's 26 characters are already written when the break arrives, so ending the
         // row sends only "^C" and the line end. The prompt must not appear a second time.
         keys.keys = {{Key::kBreak, 0}};
       },
       255, kBanner + "Press <Esc> to Continue...^C\n"},
      {"keys end before Esc", 22, [](VirtualDisk&, FakeConsole& keys) { keys.keys.clear(); }, 255,
       kBanner + "Press <Esc> to Continue...\n"},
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
         // 5000 lines of 13 bytes make 65,000 bytes, read at most 1000 at a time, so the counter
         // has many chances to be redrawn. The redraws replace each other in the open row, and
         // only the last, #5000, may reach the transcript.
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
                     "Operation Complete\n"
                     "5000 lines read, 5000 transfers counted\n"},
  };
  // Each case with a line feed as the line end, and with Windows's CR LF.
  for (const auto& c : cases) {
    for (const std::string_view line_end : {"\n", "\r\n"}) {
      const std::string what = c.what + std::string(line_end.size() == 2 ? ", CR LF" : "");
      VirtualDisk disk;
      PutSampleBoard(disk);
      StringSink sink;
      WatchingKeyboard keyboard(sink);
      keyboard.keys = SampleKeys();
      // Must follow the sample board and keys, since a case changes or removes part of them.
      c.arrange(disk, keyboard);
      std::vector<std::string> arguments = Arguments();
      arguments.resize(c.words);
      {
        // Declared after the sink and the keyboard because it keeps references to both and uses
        // the sink in its destructor. It also keeps only a view of the line end, which here points
        // to a string literal and so stays valid.
        TranscriptConsole console(keyboard, sink, kHeading, nullptr, line_end);
        EXPECT_EQ(c.exit_code, RunDriver(arguments, console, disk)) << what;
      }
      EXPECT_EQ(WithLineEnds(c.transcript, line_end), sink.text) << what;
      // The usage case ends before any key is read and has no snapshot to compare. Elsewhere the
      // snapshot must end at the prompt without a line end, as the row is still open during the
      // wait.
      if (keyboard.keys_read > 0) {  // the prompt was out before the first key
        EXPECT_EQ(WithLineEnds(kBanner, line_end) + "Press <Esc> to Continue...",
                  keyboard.shown_at_first_key)
            << what;
      }
    }
  }
}

// Where the transcript and the standard error go to one file (2>&1), a
// line for the standard error follows the rows written before it.
class SharedFile final : public FakeConsole {
 public:
  explicit SharedFile(StringSink& sink) : sink_(sink) {}
  void WriteStandardError(std::string_view line) override {
    // The mark shows in the shared text which lines came by way of the standard error, so their
    // place among the rows can be checked.
    sink_.Write("[stderr] " + std::string(line) + "\n");
  }

 private:
  StringSink& sink_;
};

TEST(TranscriptConsole, NamesAreWholeAndTheReasonFollowsItsRuntimeErrorLine) {
  const std::string log = "logs/" + std::string(81, 'l') + ".log";  // 90 characters
  VirtualDisk disk;
  PutSampleBoard(disk);
  StringSink sink;
  SharedFile keyboard(sink);
  keyboard.keys = SampleKeys();
  std::vector<std::string> arguments = Arguments();
  // No file is put on the disk under this name, so opening the log fails and the long name appears
  // both in the "Reading" row and in the reason.
  arguments[1] = log;
  {
    TranscriptConsole console(keyboard, sink, kHeading);
    EXPECT_EQ(2, RunDriver(arguments, console, disk));
  }
  EXPECT_EQ(kBanner +
                "Press <Esc> to Continue...\n"
                "\n"
                "Reading bbs/RENEGADE.DAT\n"
                "\n"
                "Reading " +
                log +
                "\n"
                "\n"
                "Runtime error 002 at 0001:0B12.\n"
                "[stderr] moltar: cannot open the log " +
                log + ": file not found\n",
            sink.text);
}

TEST(TranscriptConsole, ThePromptIsShownWhereTheKeyIsTypedAndEndedAfterIt) {
  for (const bool esc : {true, false}) {
    VirtualDisk disk;
    PutSampleBoard(disk);
    StringSink transcript;
    StringSink prompt;
    FakeConsole keyboard;
    // The break takes the other way out of the key wait, which must end the prompt's line just the
    // same.
    keyboard.keys = esc ? SampleKeys() : std::deque<Key>{{Key::kBreak, 0}};
    {
      TranscriptConsole console(keyboard, transcript, kHeading, &prompt);
      EXPECT_EQ(esc ? 0 : 255, RunDriver(Arguments(), console, disk));
    }
    // The prompt sink gets CR LF from EndKeyWait whatever line end the transcript uses.
    EXPECT_EQ("Press <Esc> to Continue...\r\n", prompt.text) << (esc ? "Esc" : "break");
    // Position 0 makes this a prefix check, as what follows the prompt differs between the two
    // runs.
    EXPECT_EQ(0u, transcript.text.find(kBanner + "Press <Esc> to Continue...")) << esc;
  }
}

TEST(TranscriptConsole, TheHeadingComesOnlyWithTheScript) {
  VirtualDisk disk;
  StringSink sink;
  FakeConsole keyboard;
  {
    TranscriptConsole console(keyboard, sink, kHeading);
    EXPECT_EQ(0, RunDriver({"--version"}, console, disk));
  }
  // The heading is written by the first ClearScreen, which a version request must not reach, so
  // the output starts with the program's name and not with a date.
  EXPECT_EQ(0u, sink.text.find("moltar ")) << sink.text;
  EXPECT_EQ(std::string::npos, sink.text.find(kHeading));
}

// The reports are the run's product: a transcript that cannot be written
// costs neither them nor the exit code, and is said once, not once a row.
TEST(TranscriptConsole, AnUnwritableTranscriptIsSaidOnceAndTheRunGoesOn) {
  VirtualDisk disk;
  PutSampleBoard(disk);
  StringSink sink;
  // Every write fails from the first one on. That first failure sets the console's flag, and later
  // rows are dropped without another try, hence the single line expected below.
  sink.failure = FileError(kDiskWriteError);
  sink.failure.reason = "No space left on device";
  FakeConsole keyboard;
  keyboard.keys = SampleKeys();
  {
    TranscriptConsole console(keyboard, sink, kHeading);
    EXPECT_EQ(0, RunDriver(Arguments(), console, disk));
  }
  EXPECT_EQ((std::vector<std::string>{"moltar: cannot write the transcript to standard output: "
                                      "No space left on device (the run goes on without it)"}),
            keyboard.standard_error);
  EXPECT_EQ((std::vector<std::string>{"out/stats.ans", "out/stats.asc"}), disk.replaced);
}

TEST(TranscriptConsole, LocalTimeIsWrittenWithItsOffsetFromUtc) {
  // The fields of a std::tm: years since 1900, days since 1 January, months
  // since January, the day of the month, the hour, minute and second.
  struct Time {
    int year, yday, month, mday, hour, minute, second;
  };
  // The third case crosses midnight: -1440 + 19 * 60 - 30 = -330 minutes, written -05:30. In the
  // last two the years differ, so the day difference comes from the year and not from tm_yday: the
  // fifth gives 1440 - 11 * 60 + 45 = 825 minutes, or +13:45.
  const struct {
    Time local;
    Time utc;
    const char* text;
  } cases[] = {
      {{126, 358, 11, 25, 4, 30, 5}, {126, 358, 11, 25, 3, 30, 5}, "2026-12-25T04:30:05+01:00"},
      {{126, 358, 11, 25, 4, 30, 5}, {126, 358, 11, 25, 4, 30, 5}, "2026-12-25T04:30:05+00:00"},
      {{126, 358, 11, 25, 23, 0, 0}, {126, 359, 11, 26, 4, 30, 0}, "2026-12-25T23:00:00-05:30"},
      {{126, 364, 11, 31, 23, 59, 59}, {127, 0, 0, 1, 8, 59, 59}, "2026-12-31T23:59:59-09:00"},
      {{127, 0, 0, 1, 9, 45, 0}, {126, 364, 11, 31, 20, 0, 0}, "2027-01-01T09:45:00+13:45"},
  };
  for (const auto& c : cases) {
    // Fields are assigned by name because Time lists them in another order than std::tm does.
    const auto broken_down = [](const Time& t) {
      std::tm tm{};
      tm.tm_year = t.year;
      tm.tm_yday = t.yday;
      tm.tm_mon = t.month;
      tm.tm_mday = t.mday;
      tm.tm_hour = t.hour;
      tm.tm_min = t.minute;
      tm.tm_sec = t.second;
      return tm;
    };
    EXPECT_EQ(c.text, IsoLocalTime(broken_down(c.local), broken_down(c.utc)));
  }
}

}  // namespace
}  // namespace moltar
