/*
 * Checks how a name is shown and how it is quoted for a shell, against tables of literal inputs
 * and expected outputs. Both tests walk their table in one loop, call the functions directly and
 * add the name itself to the message of a failing row. Names are held as C strings, so a row
 * cannot carry a zero byte inside a name.
 */
#include "text/shown_name.h"

#include <gtest/gtest.h>

namespace moltar {
namespace {

// A hexadecimal escape in a literal takes in every hex digit that follows, so rows such as
// "csi\x9b" "2J" are split in two: joined, the 2 would become part of the escape.
TEST(ShownName, EscapesWhatATerminalWouldActOnAndKeepsEveryOtherCharacter) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      // Ordinary names, byte for byte.
      {"", ""},
      {"/bbs/display/stats.ans", "/bbs/display/stats.ans"},
      {"C:\\BBS\\my stats ~$1.ans", "C:\\BBS\\my stats ~$1.ans"},
      {"/bbs/отчёт/統計\xF0\x9F\x93\x8A", "/bbs/отчёт/統計\xF0\x9F\x93\x8A"},
      {"\xC2\xA0no-break \xC2\xBF", "\xC2\xA0no-break \xC2\xBF"},  // U+00A0, U+00BF
      // C0, DEL and C1.
      {"x\x1b]0;PWNED\a\x1b[2J\nmoltar: completed OK",
       "x\\x1b]0;PWNED\\x07\\x1b[2J\\x0amoltar: completed OK"},
      {"a\rb\tc\x01", "a\\x0db\\x09c\\x01"},
      {"del\x7f", "del\\x7f"},
      {"csi\xC2\x9B"
       "2J",
       "csi\\u009b2J"},
      {"\xC2\x80-\xC2\x9F", "\\u0080-\\u009f"},
      // Bytes that start no valid character, each escaped alone.
      {"csi\x9b"
       "2J",
       "csi\\x9b2J"},
      {"caf\xE9.log", "caf\\xe9.log"},
      {"\xC0\xAF"
       "etc",
       "\\xc0\\xafetc"},                             // an overlong slash
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"end\xD0", "end\\xd0"},                       // cut inside a character
      {"\xD0\xBE\xD1\x82\xFF", "от\\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shown, ShownName(c.name)) << c.name;
  }
}

// Both quoting functions are called by name, not through ShellWord, so a build for either platform
// checks both sets of rules.
TEST(ShellWord, QuotesANameAsOneWordOrGivesNone) {
  const struct {
    const char* name;
    const char* posix;    // nullptr: none
    const char* windows;  // nullptr: none
  } cases[] = {
      {"out/stats.ans", "'out/stats.ans'", "\"out/stats.ans\""},
      {"", "''", "\"\""},
      {"x;touch PWNED;#", "'x;touch PWNED;#'", "\"x;touch PWNED;#\""},
      {"$(touch PWNED) `id` *", "'$(touch PWNED) `id` *'", "\"$(touch PWNED) `id` *\""},
      {"it's", "'it'\\''s'", "\"it's\""},
      {"'", "''\\'''", "\"'\""},
      {"-rf stats", "'./-rf stats'", "\"-rf stats\""},
      {"C:\\BBS\\", "'C:\\BBS\\'", "\"C:\\BBS\\\\\""},
      {"a \"b\"", "'a \"b\"'", nullptr},
      {"100%USERNAME%", "'100%USERNAME%'", nullptr},
      {"отчёт", "'отчёт'", "\"отчёт\""},
      {"x\nrm -rf ~", nullptr, nullptr},
      {"x\x1b[2J", nullptr, nullptr},
      {"caf\xE9", nullptr, nullptr},
  };
  // A null expectation becomes an empty optional, which differs from the word for an empty name: a
  // pair of quotes.
  const auto word = [](const char* text) {
    return text == nullptr ? std::nullopt : std::optional<std::string>(text);
  };
  for (const auto& c : cases) {
    EXPECT_EQ(word(c.posix), PosixShellWord(c.name)) << c.name;
    EXPECT_EQ(word(c.windows), WindowsShellWord(c.name)) << c.name;
  }
}

}  // namespace
}  // namespace moltar
