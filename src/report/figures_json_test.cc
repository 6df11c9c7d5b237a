#include "report/figures_json.h"

#include <gtest/gtest.h>

#include <string>

namespace moltar {
namespace {

// A log's name may hold any bytes; the JSON is valid UTF-8 all the same.
TEST(FiguresJson, AStringIsEscapedAndValidUtf8WhateverItsBytes) {
  struct Case {
    std::string text;
    std::string json;
  } const cases[] = {
      {"logs/transfer.log", R"("logs/transfer.log")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\r\n\x1b\x7f", "\"tab\\u0009here\\u000d\\u000a\\u001b\x7f\""},
      {"\xd0\xb6\xd1\x83\xd1\x80\xd0\xbd\xd0\xb0\xd0\xbb.log", "\"журнал.log\""},
      {"\xf0\x9f\x93\x9e", "\"\xf0\x9f\x93\x9e\""},  // four bytes, U+1F4DE
      {"\xff.log", R"("\ufffd.log")"},
      {"cut\xd0", R"("cut\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // an overlong "/"
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(c.json, JsonString(c.text)) << c.text;
}

// The byte totals are reals: a JSON reader must read back the same value.
TEST(FiguresJson, ANumberReadsBackAsExactlyTheReal) {
  struct Case {
    double value;
    const char* json;
  } const cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {4213000, "4213000"},
      {-500, "-500"},
      {0x1p53 - 1, "9007199254740991"},
      {1e15, "1000000000000000"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1234.5678, "1234.5678"},
      {1e30, "1e+30"},
      {-1.7e38, "-1.7e+38"},
      {1.5e-7, "1.5e-07"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.json, JsonNumber(c.value)) << c.value;
}

}  // namespace
}  // namespace moltar
