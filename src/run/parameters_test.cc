/*
 * Checks the way from argument strings to captured fields. The first test drives SplitWords alone;
 * the others hand word lists straight to CaptureParameters, which assigns fields by position and
 * cuts them. The pause predicates are tested on captured words, so they see the pause word after
 * its cut to ten characters.
 */
#include "run/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moltar {
namespace {

// Each word carries its position counted from 1, so a field's value tells which word filled it:
// index 20 holds "w21".
std::vector<std::string> Numbered(int count) {
  std::vector<std::string> words;
  for (int i = 1; i <= count; ++i) words.push_back("w" + std::to_string(i));
  return words;
}

// The bytes 0x80 and 0xff stay in a word because IsWordByte compares as unsigned char; where char
// is signed, 0x80 would be -128 and would separate.
TEST(Parameters, WordsAreRunsOfBytesAboveBlank) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> words;
  } cases[] = {
      {{}, {}},
      {{""}, {}},
      {{"a", "b"}, {"a", "b"}},
      {{"a\tb"}, {"a", "b"}},                        // a tab separates
      {{"  a \x01\x1f b  "}, {"a", "b"}},            // so does every byte up to 32
      {{"\"two", "words\""}, {"\"two", "words\""}},  // quotes are word characters
      {{"\"a b\""}, {"\"a", "b\""}},                 // a quoted blank still divides
      {{"\x7f\x80\xff"}, {"\x7f\x80\xff"}},          // bytes above 127 belong to words
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.words, SplitWords(c.arguments)) << testing::PrintToString(c.arguments);
  }
}

TEST(Parameters, FileNamesAreKeptWholeAndTheOtherFieldsCutToTheirCapacity) {
  std::vector<std::string> words = Numbered(22);
  words[0] = std::string(300, 'd');
  words[1] = std::string(41, 'l');
  words[2] = std::string(4096, 'r');
  words[3] = std::string(255, 'c');
  // Index 19 is the last colour word, 3 + 16, so it lands in colour_params[16]. Index 4 keeps its
  // numbered word, hence "w5" in colour_params[1].
  words[19] = std::string(300, 'c');
  words[20] = std::string(11, 'b');
  // Thirteen characters, of which the first ten are kept.
  words[21] = "/yesyesyesyes";
  const RunParameters p = CaptureParameters(words);
  EXPECT_EQ(std::string(300, 'd'), p.board_directory);
  EXPECT_EQ(std::string(41, 'l'), p.log_file_name);
  EXPECT_EQ(std::string(4096, 'r'), p.report_base_name);
  EXPECT_EQ(std::string(255, 'c'), p.colour_params[0]);
  EXPECT_EQ("w5", p.colour_params[1]);
  EXPECT_EQ(std::string(255, 'c'), p.colour_params[16]);
  EXPECT_EQ(std::string(10, 'b'), p.background_param);
  EXPECT_EQ("/yesyesyes", p.pause_switch);
}

TEST(Parameters, OnlyTheFirstTwentyTwoWordsAreCaptured) {
  std::vector<std::string> words = Numbered(30);
  const RunParameters p = CaptureParameters(words);
  EXPECT_EQ("w1", p.board_directory);
  EXPECT_EQ("w21", p.background_param);
  EXPECT_EQ("w22", p.pause_switch);
}

TEST(Parameters, PauseOnlyForExactlySlashYes) {
  const struct {
    const char* word;
    bool pause;
  } cases[] = {{"/yes", true},   {"/YES", false},  {"/Yes", false}, {"yes", false},
               {"/yes.", false}, {"/yess", false}, {"/ye", false},  {"\"/yes\"", false}};
  for (const auto& c : cases) {
    std::vector<std::string> words = Numbered(22);
    words[21] = c.word;
    EXPECT_EQ(c.pause, PauseRequested(CaptureParameters(words))) << c.word;
  }
}

// The exact "/yes" is not mistyped because PauseSwitchMistyped rules out PauseRequested first.
// Only letter case is folded, so "//yes" and "/yess" match neither spelling.
TEST(Parameters, APauseWordLikeYesInAnotherCaseOrWithoutItsSlashIsMistyped) {
  struct Case {
    const char* word;
    bool mistyped;
  } cases[] = {
      {"/yes", false},  {"/YES", true},  {"/Yes", true},   {"yes", true},
      {"YES", true},    {"/no", false},  {"no", false},    {"/yes.", false},
      {"//yes", false}, {"-yes", false}, {"/yess", false}, {"x", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = Numbered(22);
    words[21] = c.word;
    EXPECT_EQ(c.mistyped, PauseSwitchMistyped(CaptureParameters(words))) << c.word;
  }
}

}  // namespace
}  // namespace moltar
