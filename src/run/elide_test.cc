#include "run/elide.h"

#include <gtest/gtest.h>

namespace moltar {
namespace {

TEST(ElideMiddle, KeepsBothEndsOfATextTooLongForItsWidth) {
  const struct {
    const char* text;
    size_t width;
    const char* shown;
  } cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},  // fits exactly
      {"/bbs/display/stats", 40, "/bbs/display/stats"},
      {"abcdefghij", 9, "abc...hij"},  // even room: both ends alike
      {"abcdefghij", 8, "abc...ij"},   // odd room: the start gets it
      {"abcdefghij", 5, "a...j"},      // the narrowest elision
      {"abcdefghij", 4, "abcd"},       // no room for both ends: cut
      {"abcdefghij", 0, ""},
      {"/home/sysop/bbs/display/transfer_stats/nightly.asc", 30, "/home/sysop/bb...s/nightly.asc"},
  };
  for (const auto& c : cases) {
    const std::string shown = ElideMiddle(c.text, c.width);
    EXPECT_EQ(c.shown, shown) << c.text << " in " << c.width;
    EXPECT_LE(shown.size(), c.width) << c.text << " in " << c.width;
  }
}

TEST(ElideMiddle, CutsAValidUtf8NameBetweenItsCharacters) {
  // Names of two-, three- and four-byte characters, cut at every alignment
  // of the head and the tail; a name that is not valid UTF-8 is cut in bytes.
  const struct {
    const char* text;
    size_t width;
    const char* shown;
  } cases[] = {
      {"отчёт", 5, "отчёт"},   // fits: five characters, ten bytes
      {"отчёты", 5, "о...ы"},  // the narrowest elision
      {"отчёты", 4, "отчё"},   // no room for both ends: cut
      {"/bbs/отчёт/stats", 9, "/bb...ats"},
      // The four ways the head and the tail can end inside the Cyrillic part.
      {"/bbs/отчёт/статистика.ans", 13, "/bbs/...а.ans"},
      {"/bbs/отчёт/статистика.ans", 14, "/bbs/о...а.ans"},
      {"/bbs/отчёт/статистика.ans", 15, "/bbs/о...ка.ans"},
      {"/bbs/отчёт/статистика.ans", 16, "/bbs/от...ка.ans"},
      {"報告/統計報告.ans", 8, "報告/...ns"},
      {"\xF0\x9F\x93\x8A\xF0\x9F\x93\x88\xF0\x9F\x93\x89", 2, "\xF0\x9F\x93\x8A\xF0\x9F\x93\x88"},
      {"caf\xE9-caf\xE9", 7, "ca...f\xE9"},  // Latin-1: bytes
      {"\xC0\xAF"
       "etc/passwd",
       7, "\xC0\xAF...wd"},                             // an overlong slash: bytes
      {"\xED\xA0\x80-\xED\xA0\x80", 5, "\xED...\x80"},  // a surrogate: bytes
      {"\xD0\xBE\xD1", 1, "\xD0"},                      // cut short inside a character: bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shown, ElideMiddle(c.text, c.width)) << c.text << " in " << c.width;
  }
}

}  // namespace
}  // namespace moltar
