/*
 * Pins the code page 437 table from two sides: sample bytes must give exact UTF-8 text, and all
 * 256 must avoid control characters.
 */
#include "display/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace moltar {
namespace {

TEST(CodePage437, BytesShowTheirPcCharacters) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  } const cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"},
      {'A', "A"},       {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9B, "\u00A2"}, {0xB0, "\u2591"},
      {0xBA, "\u2551"}, {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"},
      {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    std::string text;
    AppendCp437AsUtf8(c.byte, &text);
    // The int cast makes a failure print the byte's number, not a raw character.
    EXPECT_EQ(c.utf8, text) << int{c.byte};
  }
}

// No byte becomes a control character a terminal would act on.
TEST(CodePage437, NoByteShowsAsAControlCharacter) {
  // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t c = Cp437Character(static_cast<uint8_t>(byte));
    // Byte 0xFF shows U+00A0, the first value allowed past the refused 0x80-0x9F.
    EXPECT_TRUE(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) << byte;
  }
}

}  // namespace
}  // namespace moltar
