#include "input/line_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/line_scan/passes.h"
#include "reference/log.h"
#include "support/padded_block.h"
#include "support/random.h"
#include "support/tally_testing.h"

namespace moltar {
namespace {

using namespace std::string_view_literals;

using ScanFunction = std::function<LineScan(std::string_view, TallySet*)>;

struct Path {
  const char* name;
  ScanFunction scan;
};

// Each scan starts from no shapes known (LogReader's tests carry them from
// block to block), on a block with the slack the log reader gives it.
template <auto kScan>
LineScan ScanKnowingNoShapes(std::string_view block, TallySet* tallies) {
  ShapeCache shape_cache;
  const test_support::PaddedBlock padded(block);
  return kScan(padded.view(), tallies, &shape_cache);
}

std::vector<Path> Paths() {
  std::vector<Path> paths = {{"portable", ScanKnowingNoShapes<ScanLinesPortable>}};
#if defined(__SSE2__)
  paths.push_back({"SSE2", ScanKnowingNoShapes<ScanLinesSse2>});
#endif
#if MOLTAR_HAVE_AVX2_SCAN
  if (CpuHasAvx2Scan()) paths.push_back({"AVX2", ScanKnowingNoShapes<ScanLinesAvx2>});
#endif
  return paths;
}

// Scans `block` with every path. The lines counted and the tallies must be
// the reference's for the lines a carriage return ended; where the
// unfinished rest begins, how the block ended and which buckets took
// uneven counts must be the same on every path (the table below fixes the
// first two for the portable one).
void ExpectEveryPathFollowsTheRules(std::string_view block, const std::string& what) {
  const reference::Tallies expected = reference::TallyLog(block, /*only_ended_lines=*/true);
  const std::vector<Path> paths = Paths();
  TallySet portable_tallies;
  const LineScan portable = paths.front().scan(block, &portable_tallies);
  for (const Path& path : paths) {
    const std::string on = what + " (" + path.name + ")";
    TallySet tallies;
    const LineScan scan = path.scan(block, &tallies);
    EXPECT_EQ(expected.lines, scan.lines) << on;
    EXPECT_EQ(expected.overflowed, scan.overflowed) << on;
    test_support::ExpectTalliesOfTheReference(expected, tallies, on);
    if (!expected.overflowed) {
      EXPECT_EQ(portable.tail, scan.tail) << on;
      EXPECT_EQ(portable.line_end_open, scan.line_end_open) << on;
      EXPECT_EQ(portable.uneven_buckets, scan.uneven_buckets) << on;
    }
  }
}

TEST(ScanLines, ReportsTheUnfinishedTailAndAnOpenLineEnd) {
  const struct Case {
    std::string block;
    uint64_t lines;
    size_t tail;
    bool line_end_open;
  } cases[] = {
      {"", 0, 0, false},
      {"Z 1 1532", 0, 0, false},
      {"Z 1 1532\r", 1, 9, true},
      {"Z 1 1532\r\n", 1, 10, false},
      {"Z 1 1532\r\n\n", 1, 10, false},
      {"a\r\nb", 1, 3, false},
      {"a\r\r\nb\r", 3, 6, true},
  };
  for (const Case& c : cases) {
    for (const Path& path : Paths()) {
      TallySet tallies;
      const LineScan scan = path.scan(c.block, &tallies);
      const std::string what = std::string(path.name) + ": \"" + c.block + '"';
      EXPECT_EQ(c.lines, scan.lines) << what;
      EXPECT_EQ(c.tail, scan.tail) << what;
      EXPECT_EQ(c.line_end_open, scan.line_end_open) << what;
    }
    ExpectEveryPathFollowsTheRules(c.block, '"' + c.block + '"');
  }
}

TEST(ScanLines, StopsRightAfterTheLineThatOverflowsTheByteSum) {
  // At the start of a block, where lines are replayed one by one, and in the
  // middle of one, where the overflow is found among the deferred lines
  // after common lines of the same bucket and of others - some after it -
  // have been tallied; what those after it added must not show.
  const std::string overflow = "Z 1E38 1532\rZ 1E38 1532\r\n";
  std::string before, after;
  for (int line = 0; line < 100; ++line) before += "Z 12345 1532\r\n";
  for (int line = 0; line < 100; ++line) after += "h 12345 3999\r\nz 1 102\r\n";
  const struct Case {
    std::string block;
    uint64_t lines;
  } cases[] = {
      {overflow + "Z 1 1532\r\n" + std::string(100, 'x'), 2},
      {before + overflow + after, 102},
  };
  for (const Case& c : cases) {
    for (const Path& path : Paths()) {
      TallySet tallies;
      const LineScan scan = path.scan(c.block, &tallies);
      EXPECT_TRUE(scan.overflowed) << path.name;
      EXPECT_EQ(c.lines, scan.lines) << path.name;
    }
    ExpectEveryPathFollowsTheRules(c.block, "overflow after " + std::to_string(c.lines));
  }
}

TEST(ScanLines, LinesOfEveryLayoutReadTheirDigitsExactly) {
  // Digit runs at the edges of what is read from masks: 8, 9, 12, 13, 16
  // and 17 digits, 2^40 and one more, leading zeros, rates of one digit and
  // of eight and nine, "+" before either number or inside one, two words,
  // lines of 32 and 33 characters, of 63 and 64, of 80, and over 80, whose
  // rate the rules cut (to "2", to "153", or within the blanks before it).
  const std::vector<std::string> edges = {
      "Z" + std::string(24, ' ') + "123 4000",
      "Z" + std::string(25, ' ') + "123 4000",
      "z    +1532",
      "z 1 +",
      "z 1 ++1532",
      "Z 12+3 1532",
      "H   2000",
      "H   2000 ",
      "h 1 2 3",
      "S 1.5E3   2000",
      "Z 1099511627776 4000",
      "Z 1099511627777 4000",
      "z 9999999999999999 101",
      "R 0000000000000001 0101",
      "S 99999999999999999 1532",
      "H 0 1532",
      "h 12345678 9",
      "Z 123456789 4001",
      "Z 1 100",
      "Zmodem-32 123 2000",
      "Z 8 16",
      "Z1 2 3000",
      "z 99999999 00001532",
      "z 999999999 000001532",
      "Z +123 1532",
      "h +0 +0101",
      "S 1+ 1532",
      "Z 999999999999 1532",
      "z +99999999999 1532",
      "Z 1000000000000 1532",
      "h 12345.6789 1532",
      "Z" + std::string(45, ' ') + "1234567 4000",
      "Z" + std::string(46, ' ') + "1234567 4000",
      "Z" + std::string(61, ' ') + "123456789012  1532",
      "Z" + std::string(62, ' ') + "123456789012  1532",
      "Z" + std::string(63, ' ') + "123456789012 153 1",
      "z" + std::string(63, ' ') + "4637279" + std::string(8, ' ') + "2462",
      "z" + std::string(69, ' ') + "4637279" + std::string(8, ' ') + "2462",
      "h" + std::string(50, ' ') + "99999" + std::string(10, ' ') + "0101",
      "R" + std::string(60, ' ') + "$FF 200 cps",
  };
  test_support::Random random{7};
  static constexpr std::string_view kCodes = "ZRHzShrsX1 ";
  for (int round = 0; round < 400; ++round) {
    std::string block(random.Below(70), '\n');  // lines start at every offset
    for (int line = 0; line < 40; ++line) {
      if (random.Below(8) == 0) {
        block += edges[random.Below(edges.size())];
      } else {
        // Runs of blanks of any length, as in right-aligned columns.
        const auto blanks = [&random] {
          const size_t most = random.Below(40) == 0 ? 70 : random.Below(3) == 0 ? 12 : 2;
          return std::string(1 + random.Below(most), ' ');
        };
        block += kCodes[random.Below(random.Below(4) == 0 ? kCodes.size() : 6)];
        block.append(random.Below(3), 'x');  // the rest of the code word
        block += blanks() + random.Digits(random.Below(random.Below(5) == 0 ? 19 : 11));
        block += blanks() + (random.Below(8) == 0 ? "+" : "") +
                 random.Digits(random.Below(random.Below(5) == 0 ? 10 : 5));
      }
      if (random.Below(4) == 0) {  // one character that is almost a digit, or a blank
        static constexpr std::string_view kIntruders = "/:+-.E$ \t\0\x80\xB0x"sv;
        block[block.size() - 1 - random.Below(std::min<size_t>(block.size(), 12))] =
            kIntruders[random.Below(kIntruders.size())];
      }
      block += random.Below(4) == 0 ? "\r" : "\r\n";
    }
    ExpectEveryPathFollowsTheRules(block, "round " + std::to_string(round));
  }
}

// What line_rules.h says follows from the rules, line by line, in the
// windows that the fast pass takes and in those replayed at the block's ends.
TEST(ScanLines, DecidesByBlanksWhatTheRulesSayFollowsFromThem) {
  const struct Case {
    std::string line;
    bool admitted;
    double bytes;
  } cases[] = {
      {"Z", false, 0},                    // one word
      {"Z1532", false, 0},                // one word, the code joined to the rate
      {"Z 1 2 1532", false, 0},           // four words
      {"Z 1 1532 ", false, 0},            // a blank last
      {"Z 1532", true, 0},                // two words: no byte text
      {"Zmodem   77    1532", true, 77},  // runs of blanks between three words
      {"Z +12 +1532", true, 12},          // a "+" first: a leading zero
      {"Z + 1532", true, 0},              // a "+" alone: no number, 0 bytes
      {"Z 1 +", false, 0},                // a "+" alone: no rate
      {"Z 1 ++1532", false, 0},           // a second "+"
      {"Z 1+ 1532", true, 0},             // a "+" not first
      {"Z 123456 100001532", false, 0},   // a rate of nine digits
  };
  for (const Case& c : cases) {
    const std::optional<TransferEntry> entry = ExamineTransferLine(c.line);
    EXPECT_EQ(c.admitted, entry.has_value()) << '"' << c.line << '"';
    if (entry) {
      EXPECT_EQ(c.bytes, entry->bytes) << '"' << c.line << '"';
    }
    std::string block;
    for (int line = 0; line < 30; ++line) block += "x\r\n" + c.line + "\r\n";
    ExpectEveryPathFollowsTheRules(block, '"' + c.line + '"');
  }
}

// A long line from the very start of a block: its numbers stand as near
// the start as a reading reaches in front of them, into the slack before
// the block. (A sanitizer build sees a read before the slack.)
TEST(ScanLines, ALongFirstLineIsReadWithinTheBlock) {
  std::string block = "Z 1" + std::string(70, ' ') + "1532\r\n";
  for (int line = 0; line < 20; ++line) block += "Z 1 1532\r\n";
  ExpectEveryPathFollowsTheRules(block, "a long first line");
}

// A fraction or a huge count makes a bucket's byte sum something whole
// counts can no longer be gathered for; later counts, also after the next
// flush, are then added in order, one after another.
TEST(ScanLines, ByteSumsStayExactAfterAFractionOrAHugeCount) {
  const struct Case {
    const char* name;
    std::string odd_line;
  } cases[] = {
      {"a tenth", "Z 0.1 1532"},
      {"a huge count", "Z 1E30 1532"},
      {"a count of 2^53", "Z 9007199254740992 1532"},
      {"a negative count", "Z -500 1532"},
      {"a fraction that sums to a whole", "Z 0.5 1532\r\nZ 0.5 1532"},
  };
  test_support::Random random{11};
  for (const Case& c : cases) {
    std::string block;
    for (int line = 0; line < 1500; ++line) {
      if (line == 20) block += c.odd_line + "\r\n";
      block += std::string(1, "ZzH"[random.Below(3)]) + ' ' + random.Digits(1 + random.Below(13)) +
               "   " + std::to_string(101 + random.Below(3900)) + "\r\n";
    }
    ExpectEveryPathFollowsTheRules(block, c.name);
  }
}

// Just below 2^51 a quarter is exact, just above it rounds away: the two
// quarters must come before the whole count that follows them in the log,
// though that count was gathered in its bucket's accumulator before they were read.
TEST(ScanLines, ADeferredFractionIsAddedBeforeTheWholeCountsAfterIt) {
  const auto repeated = [](std::string_view line, int times) {
    std::string lines;
    for (int i = 0; i < times; ++i) lines += line;
    return lines;
  };
  const std::string quarters = repeated("Z .25 1000\r\n", 2);
  const std::string then_whole = "Z 66407 1000\r\n" + repeated("\r\n", 29);
  const std::string huge_padded = "Z" + std::string(40, ' ') + "2251799813685247 1000\r\n";
  // Lines before and after that move the others into the windows that the
  // fast pass takes.
  const std::string no_code = repeated("x\r\n", 24);
  const std::string blank_lines = repeated("\r\n", 50);
  const struct Case {
    const char* name;
    std::string block;
  } cases[] = {
      {"a count near 2^51 in a long first line", huge_padded + quarters + then_whole},
      {"a count near 2^51 deferred with the quarters",
       no_code + "Z 2251799813685247 1000\r\n" + quarters + then_whole + blank_lines},
      {"quarters with exponents, in a download bucket",
       no_code + "z 2251799813685247 1000\r\nz 2.5E-1 1000\r\nz 25E-2 1000\r\n" +
           "z 66407 1000\r\n" + blank_lines},
      {"all of it in a later chunk",
       repeated("h 1 200\r\n", 600) + huge_padded + quarters + then_whole},
  };
  for (const Case& c : cases) ExpectEveryPathFollowsTheRules(c.block, c.name);
}

// The log reader ends a block at a Ctrl-Z (LogReader's tests), so a block
// holds none.
TEST(ScanLines, EveryPathAgreesWithTheRulesOnRandomBytes) {
  static constexpr std::string_view kAlphabet =
      "    \r\r\r\n\n0123456789012345678901234567890123456789ZRHzShZz rs$+-.Ee\t/:x";
  test_support::Random random{2024};
  for (int round = 0; round < 20000; ++round) {
    std::string block(random.Below(400), ' ');
    for (char& c : block) c = kAlphabet[random.Below(kAlphabet.size())];
    ExpectEveryPathFollowsTheRules(block, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

// The read bounds are a check, not a hope: a read that reaches one byte
// past the block's slack stops the scan with the line's place.
TEST(LineScanDeathTest, AReadPastTheBlocksSlackAborts) {
#if !defined(NDEBUG) || defined(MOLTAR_CHECK_READ_BOUNDS)
  constexpr size_t kBlockSize = 100;
  line_scan::CheckReads(kBlockSize - 1, 1, kScanSlackAfter, kBlockSize);
  line_scan::CheckReads(kBlockSize - line_scan::kLineBytes + kScanSlackAfter, 0, 0, kBlockSize);
  EXPECT_DEATH(line_scan::CheckReads(kBlockSize - 1, 1, kScanSlackAfter + 1, kBlockSize),
               "the line at 99 \\(1 bytes\\) leaves the block of 100");
  EXPECT_DEATH(line_scan::CheckReads(kBlockSize - line_scan::kLineBytes + kScanSlackAfter + 1, 0, 0,
                                     kBlockSize),
               "leaves the block of 100");
#else
  GTEST_SKIP() << "the read bounds are checked in debug and sanitizer builds";
#endif
}

}  // namespace
}  // namespace moltar
