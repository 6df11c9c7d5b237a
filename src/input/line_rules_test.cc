/*
 * Pins the line rules with tables of literal lines: first how DropWord cuts a text, then what
 * ExamineTransferLine makes of whole lines. The second builds on the first, since the rate is
 * whatever two DropWords leave and the byte count is the word after one.
 */
#include "input/line_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace moltar {
namespace {

constexpr ProtocolFamily kZ = ProtocolFamily::kZModem;
constexpr ProtocolFamily kXY = ProtocolFamily::kXYModem;
constexpr ProtocolFamily kHS = ProtocolFamily::kHSLink;
constexpr TransferDirection kUp = TransferDirection::kUpload;
constexpr TransferDirection kDown = TransferDirection::kDownload;

// The rows reach both ways of skipping blanks. In "Zmodem   123456" the first blank is at 6 and
// eight bytes are left to load at once, while "Z " is too short and goes byte by byte.
TEST(DropWord, RemovesTheLeadingWordAndTheBlanksAfterIt) {
  const struct Case {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"Z 123456 1532", "123456 1532"},
      {"Zmodem   123456", "123456"},
      {"word", "word"},
      {"", ""},
      {"Z ", ""},
      {"   ", ""},
      {"  Z 1532", "Z 1532"},  // leading blanks go, the word after them stays
      {" 1532", "1532"},
      {"Z\t1 2", "2"},  // a tab is a word character
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, DropWord(c.text)) << '"' << c.text << '"';
}

// The rate alone decides admission once the code is known, so "Z abc 1532" and "Z -500 1532" are
// admitted with 0 and -500 bytes. In "Z 1532" the second DropWord finds no blank and leaves "1532"
// as the rate, with an empty byte text that gives 0. A trailing blank leaves "1532 ", which is no
// integer, so that line is refused.
TEST(ExamineTransferLine, AdmitsRatesOf101To4000AndClassifiesByTheFirstCharacter) {
  const struct Case {
    std::string_view line;
    bool admitted;
    // For refused lines the fields from here on are fillers that are not compared.
    ProtocolFamily family;
    TransferDirection direction;
    double bytes;
    int32_t rate;
  } cases[] = {
      {"Z 123456 1532", true, kZ, kUp, 123456, 1532},
      {"z 123456 1532", true, kZ, kDown, 123456, 1532},
      {"R 2048 980", true, kXY, kUp, 2048, 980},
      {"S 2048 980", true, kXY, kDown, 2048, 980},
      {"H 500000 3800", true, kHS, kUp, 500000, 3800},
      {"h 500000 3800", true, kHS, kDown, 500000, 3800},
      {"r 2048 980", false, kZ, kUp, 0, 0},
      {"s 2048 980", false, kZ, kUp, 0, 0},
      {"Zmodem 123456 1532", true, kZ, kUp, 123456, 1532},
      {"Z   123456    1532", true, kZ, kUp, 123456, 1532},
      {" Z 123456 1532", false, kZ, kUp, 0, 0},
      {"Z 123456 1532 ", false, kZ, kUp, 0, 0},
      {"Z 123456 1532 cps", false, kZ, kUp, 0, 0},
      {"Z 123456 100", false, kZ, kUp, 0, 0},
      {"Z 123456 101", true, kZ, kUp, 123456, 101},
      {"Z 123456 4000", true, kZ, kUp, 123456, 4000},
      {"Z 123456 4001", false, kZ, kUp, 0, 0},
      {"Z 123456 +1532", true, kZ, kUp, 123456, 1532},
      {"Z 123456 01532", true, kZ, kUp, 123456, 1532},
      {"Z 123456 $5FC", true, kZ, kUp, 123456, 1532},
      {"Z 123456 -1532", false, kZ, kUp, 0, 0},
      {"Z 1532", true, kZ, kUp, 0, 1532},
      {"Z12345 1532", true, kZ, kUp, 0, 1532},
      {"Z abc 1532", true, kZ, kUp, 0, 1532},
      {"Z 12,345 1532", true, kZ, kUp, 0, 1532},
      {"Z -500 1532", true, kZ, kUp, -500, 1532},
      {"Z 1.5E3 1532", true, kZ, kUp, 1500, 1532},
      {"Z\t123456\t1532", false, kZ, kUp, 0, 0},
      {"", false, kZ, kUp, 0, 0},
      {"      ", false, kZ, kUp, 0, 0},
      {"1532", false, kZ, kUp, 0, 0},
      {"Z 1099511627776 1532", true, kZ, kUp, 1099511627776.0, 1532},
      {"\n 123456 1532", false, kZ, kUp, 0, 0},  // a stray line feed is the code
  };
  for (const Case& c : cases) {
    const std::optional<TransferEntry> entry = ExamineTransferLine(c.line);
    // ASSERT ends the test at the first wrong verdict, so the checks below do not read an entry
    // that is absent.
    ASSERT_EQ(c.admitted, entry.has_value()) << '"' << c.line << '"';
    if (!entry) continue;
    EXPECT_EQ(c.family, entry->family) << '"' << c.line << '"';
    EXPECT_EQ(c.direction, entry->direction) << '"' << c.line << '"';
    // Exact comparison of doubles works here because the expected counts are whole numbers a
    // double holds exactly, up to 1099511627776, which is 2 to the power 40.
    EXPECT_EQ(c.bytes, entry->bytes) << '"' << c.line << '"';
    EXPECT_EQ(c.rate, entry->rate) << '"' << c.line << '"';
  }
}

}  // namespace
}  // namespace moltar
