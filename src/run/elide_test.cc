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

}  // namespace
}  // namespace moltar
