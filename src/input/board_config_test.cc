/*
 * Builds synthetic records around a chosen length byte and text, and checks that the title is cut
 * by that length and the capacity alone, with its bytes unchanged and its surroundings ignored.
 */
#include "input/board_config.h"

#include <gtest/gtest.h>

#include <string>

namespace moltar {
namespace {

// A record of zeros with `stored` as the length byte and `text` after it.
std::string Record(unsigned char stored, std::string_view text, size_t size = kBoardRecordSize) {
  std::string record(size, '\0');
  record[kBoardTitleOffset] = static_cast<char>(stored);
  // Overwrites in place, so the record keeps its size as long as the text fits behind the length
  // byte.
  record.replace(kBoardTitleOffset + 1, text.size(), text);
  return record;
}

TEST(BoardTitle, TakesTheStoredTextUpToFortyCharactersUnchanged) {
  const std::string sixty = "Sixty characters of a board name that goes on and on and on.";
  ASSERT_EQ(60u, sixty.size());
  const struct Case {
    const char* name;
    unsigned char stored;
    // A std::string rather than a C string, because the row with NUL bytes would otherwise end at
    // its first NUL.
    std::string text;
    std::string expected;
  } cases[] = {
      {"twelve characters", 12, "Sample Board", "Sample Board"},
      {"length zero", 0, "Ignored", ""},
      {"length 60 keeps the first 40", 60, sixty, sixty.substr(0, 40)},
      {"length 255 keeps the first 40", 255, sixty, sixty.substr(0, 40)},
      {"length shorter than the text", 5, "Sample Board", "Sampl"},
      {"blanks and control characters", 9, " \x01\tA\x1b[0m ", " \x01\tA\x1b[0m "},
      {"bytes above 127", 6, "\xB0\xB1\xB2\xDB\xFE\xFF", "\xB0\xB1\xB2\xDB\xFE\xFF"},
      {"NUL bytes", 4, std::string("A\0B\0", 4), std::string("A\0B\0", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, BoardTitleFromRecord(Record(c.stored, c.text))) << c.name;
  }
}

TEST(BoardTitle, IgnoresEverythingAroundTheTitle) {
  std::string record = Record(12, "Sample Board", kBoardRecordSize + 100);
  record[kBoardTitleOffset - 1] = 'X';
  // Sits directly after the twelfth character, so a title read one byte too long would end in Y.
  record[kBoardTitleOffset + 1 + 12] = 'Y';
  record.back() = 'Z';
  EXPECT_EQ("Sample Board", BoardTitleFromRecord(record));
}

}  // namespace
}  // namespace moltar
