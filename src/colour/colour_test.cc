#include "colour/colour.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace moltar {
namespace {

// Gives all 17 roles the same text, so that one table row checks each entry of the result.
std::array<std::string, kColourRoleCount> AllParams(const std::string& text) {
  std::array<std::string, kColourRoleCount> params;
  params.fill(text);
  return params;
}

// IsColourText, which the warnings ask, agrees with the translation.
TEST(Colour, OnlyTheSixteenPaletteNumbersGiveAColour) {
  struct Case {
    const char* param;
    const char* sgr;
  } cases[] = {
      {"0", "0;30m"},  {"1", "0;34m"},    {"2", "0;32m"},  {"3", "0;36m"},  {"4", "0;31m"},
      {"5", "0;35m"},  {"6", "0;31;33m"}, {"7", "0;37m"},  {"8", "1;30m"},  {"9", "1;34m"},
      {"10", "1;32m"}, {"11", "1;36m"},   {"12", "1;31m"}, {"13", "1;35m"}, {"14", "1;33m"},
      {"15", "1;37m"}, {"07", ""},        {"16", ""},      {"-1", ""},      {"+1", ""},
      {"red", ""},     {"", ""},          {" 1", ""},      {"1 ", ""},      {"$F", ""},
      {"1;34m", ""},
  };
  for (const Case& c : cases) {
    const ColourTable table = TranslateColours(AllParams(c.param));
    for (const std::string& entry : table) EXPECT_EQ(c.sgr, entry) << '"' << c.param << '"';
    // An empty sgr marks a text that is no colour, so its first character doubles as the expected
    // verdict of IsColourText.
    EXPECT_EQ(*c.sgr != '\0', IsColourText(c.param)) << '"' << c.param << '"';
  }
}

// The parameters count down so that an index off by one gives a different text: params[9] is "6",
// hence the two-part "0;31;33m" in table[9]. The last one, "x", must leave its entry empty without
// disturbing the one before it.
TEST(Colour, EachRoleTakesItsOwnParameter) {
  const std::array<std::string, kColourRoleCount> params = {
      "15", "14", "13", "12", "11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0", "x"};
  const ColourTable table = TranslateColours(params);
  EXPECT_EQ("1;37m", table[0]);
  EXPECT_EQ("1;33m", table[1]);
  EXPECT_EQ("0;31;33m", table[9]);
  EXPECT_EQ("0;30m", table[15]);
  EXPECT_EQ("", table[16]);
}

// BackgroundKeptAsTyped and BackgroundFallsBackToBlack, which the warnings
// ask, hold exactly where the text goes into the escape texts unchanged and
// where a number becomes black.
TEST(Colour, BackgroundIsBlackAboveSevenAndOtherwiseExactOrAsTyped) {
  struct Case {
    const char* param;
    const char* body;  // of background_seq, after ESC "["
  } cases[] = {
      {"0", "40m"},
      {"1", "44m"},
      {"2", "42m"},
      {"3", "46m"},
      {"4", "41m"},
      {"5", "45m"},
      {"6", "43m"},
      {"7", "47m"},
      {"8", "40m"},
      {"15", "40m"},
      {"9999", "40m"},
      {"$A", "40m"},
      {"65544", "40m"},  // low 16 bits: 8
      {"07", "07"},
      {"00", "00"},
      {"-1", "-1"},
      {"0007", "0007"},
      {"abc", "abc"},
      {"", ""},
      {" 3", " 3"},
      {"3 ", "3 "},
      {"40000", "40000"},  // low 16 bits: -25536
      {"65543", "65543"},  // low 16 bits: 7
      {"65536", "65536"},  // low 16 bits: 0
      {"32767", "40m"},
      {"32768", "32768"},    // low 16 bits: -32768
      {"-32769", "40m"},     // low 16 bits: 32767
      {"98304", "98304"},    // low 16 bits: -32768
      {"131080", "40m"},     // low 16 bits: 8
      {"-65529", "-65529"},  // low 16 bits: 7
      {"$FFFFFFFF", "$FFFFFFFF"},
      {"2147483648", "2147483648"},  // not a number, so 0
      {"44m", "44m"},                // an escape text of its own
  };
  for (const Case& c : cases) {
    const EscapeTexts escapes = BuildEscapeTexts(TranslateBackground(c.param));
    EXPECT_EQ(std::string("\x1b[") + c.body, escapes.background_seq) << '"' << c.param << '"';
    EXPECT_EQ("\x1b[40m", escapes.reset_background_seq) << '"' << c.param << '"';
    EXPECT_EQ(std::string_view(c.body) == c.param, BackgroundKeptAsTyped(c.param))
        << '"' << c.param << '"';
    EXPECT_EQ(std::string_view(c.body) == "40m" && std::string_view(c.param) != "0",
              BackgroundFallsBackToBlack(c.param))
        << '"' << c.param << '"';
  }
}

TEST(Colour, SwitchIsPrefixEntryAndBackground) {
  const std::array<std::string, kColourRoleCount> params = {"9",  "14", "14", "14", "red", "14",
                                                            "14", "14", "14", "14", "14",  "14",
                                                            "14", "14", "14", "14", "6"};
  const ColourTable table = TranslateColours(params);
  const EscapeTexts black = BuildEscapeTexts(TranslateBackground("0"));
  EXPECT_EQ("\x1b[1;34m\x1b[40m", ColourSwitch(table, black, 1));
  EXPECT_EQ("\x1b[1;33m\x1b[40m", ColourSwitch(table, black, 2));
  // Parameter 5 is "red", so its entry is empty, yet the prefix and the background are still
  // written.
  EXPECT_EQ("\x1b[\x1b[40m", ColourSwitch(table, black, 5));
  EXPECT_EQ("\x1b[0;31;33m\x1b[40m", ColourSwitch(table, black, 17));
  const EscapeTexts typed = BuildEscapeTexts(TranslateBackground("07"));
  // With neither text recognised, both prefixes remain and "07" follows the second unchanged.
  EXPECT_EQ("\x1b[\x1b[07", ColourSwitch(table, typed, 5));
  // Roles 0 and 18 lie just outside the range; they must be turned away before role - 1 is used as
  // an index.
  EXPECT_EQ("", ColourSwitch(table, black, 0));
  EXPECT_EQ("", ColourSwitch(table, black, 18));
}

TEST(AttributeCode, AttributesBecomeSelectGraphicRendition) {
  struct Case {
    uint8_t attribute;
    const char* expected;
  } const cases[] = {
      {7, "\x1b[0;37;40m"},       // light grey on black
      {9, "\x1b[0;1;34;40m"},     // light blue
      {11, "\x1b[0;1;36;40m"},    // light cyan
      {12, "\x1b[0;1;31;40m"},    // light red
      {13, "\x1b[0;1;35;40m"},    // light magenta
      {14, "\x1b[0;1;33;40m"},    // yellow
      {132, "\x1b[0;31;40;5m"},   // blinking red
      {0x1E, "\x1b[0;1;33;44m"},  // yellow on blue
      {0x62, "\x1b[0;32;43m"},    // green on brown
      {0xF0, "\x1b[0;30;47;5m"},  // blinking black on grey
      {0x08, "\x1b[0;1;30;40m"},  // dark grey
      {0x5F, "\x1b[0;1;37;45m"},  // white on magenta
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, AttributeCode(c.attribute)) << "attribute " << int{c.attribute};
  }
}

}  // namespace
}  // namespace moltar
