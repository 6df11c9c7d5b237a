/*
 * Feeds a ScreenRecord sequences of clears, cursor moves, text and control bytes, and compares
 * Replay() with the exact bytes expected. Expected strings are built from the console's own code
 * functions, so a change to an escape text changes both sides together. Each case starts its own
 * record and clears it before expecting output, since nothing is kept until then.
 */
#include "os/screen_record.h"

#include <gtest/gtest.h>

#include <string>

#include "os/console_codes.h"

namespace moltar {
namespace {

const std::string kClear(kClearScreenCode);

std::string At(int column, int row) { return CursorMoveCode(column, row); }

TEST(ScreenRecord, ReplaysEverythingSinceTheScreenWasCleared) {
  ScreenRecord record;
  record.WriteText("before the screen was cleared");
  EXPECT_EQ("", record.Replay()) << "nothing to draw again before the first clear";

  record.Clear();
  record.WriteControl("\x1b[0;1;34;40m");
  record.WriteText("MOLTAR, v1.5 ");
  record.MoveCursor(1, 2);
  record.WriteText("credit");
  record.WriteControl("\r\n");
  EXPECT_EQ(kClear + "\x1b[0;1;34;40mMOLTAR, v1.5 " + At(1, 2) + "credit\r\n", record.Replay());

  // The second clear starts the record over, so the clear code appears once, not twice.
  record.Clear();
  record.WriteText("after");
  EXPECT_EQ(kClear + "after", record.Replay()) << "a clear forgets what came before";
}

TEST(ScreenRecord, ARowRewrittenInPlaceKeepsWhatStillShows) {
  const struct {
    const char* name;
    std::vector<std::string> texts;  // each written after a move to 1,11
    std::string replay;              // after them and a line break
  } cases[] = {
      {"counts that grow: only the last two are kept",
       {"Reading Line #9", "Reading Line #10", "Reading Line #11"},
       At(1, 11) + "Reading Line #10" + At(1, 11) + "Reading Line #11"},
      {"a shorter text leaves the longer one's end showing",
       {"Reading Line #100", "short", "shorter"},
       At(1, 11) + "Reading Line #100" + At(1, 11) + "short" + At(1, 11) + "shorter"},
      {"UTF-8 counts in characters: four bytes of two letters do not cover three",
       {"abc", "\xD0\xBE\xD1\x82", "xyz"},
       At(1, 11) + "abc" + At(1, 11) + "\xD0\xBE\xD1\x82" + At(1, 11) + "xyz"},
  };
  // "Reading Line #10" (16 characters) covers "#9" (15), so the oldest copy goes. "short" (5)
  // cannot cover 17 characters, so all three stay.
  for (const auto& c : cases) {
    ScreenRecord record;
    record.Clear();
    for (const std::string& text : c.texts) {
      record.MoveCursor(1, 11);
      record.WriteText(text);
    }
    record.WriteControl("\r\n");
    EXPECT_EQ(kClear + c.replay + "\r\n", record.Replay()) << c.name;
  }
}

TEST(ScreenRecord, AProgressLineRedrawnOftenStaysSmall) {
  ScreenRecord record;
  record.Clear();
  record.WriteText("Reading xfer.log\r\n");
  for (int count = 1; count <= 100000; ++count) {
    record.MoveCursor(1, 11);
    record.WriteText("Reading Line #" + std::to_string(count));
  }
  const std::string latest = At(1, 11) + "Reading Line #100000";
  // Without this check, a shorter replay would make the unsigned subtraction below wrap, and
  // substr would throw.
  ASSERT_GE(record.Replay().size(), latest.size());
  EXPECT_EQ(latest, record.Replay().substr(record.Replay().size() - latest.size()));
  // The heading takes 18 bytes and the last two texts 19 and 20, which leaves 43 for the clear
  // code and two cursor moves.
  EXPECT_LT(record.Replay().size(), 100u);
}

TEST(ScreenRecord, AColourBetweenTwoWritesAtOnePlaceKeepsBoth) {
  // The first text is drawn in another colour: the second does not replace
  // it as a rewrite, and both are drawn in order.
  ScreenRecord record;
  record.Clear();
  record.MoveCursor(1, 11);
  record.WriteText("first");
  record.WriteControl("\x1b[0;33;40m");
  record.MoveCursor(1, 11);
  // "second" is long enough to cover "first" (6 characters against 5), so only the colour code
  // between them keeps "first" in the replay.
  record.WriteText("second");
  record.MoveCursor(1, 11);
  record.WriteText("third!");
  EXPECT_EQ(kClear + At(1, 11) + "first\x1b[0;33;40m" + At(1, 11) + "second" + At(1, 11) + "third!",
            record.Replay());
}

}  // namespace
}  // namespace moltar
