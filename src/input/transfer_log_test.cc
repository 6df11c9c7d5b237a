/*
 * Feeds logs to LogReader in blocks of many sizes and checks that the line count, the tallies and
 * the flags do not depend on where the blocks fall. ScanInBlocks drives the reader in the order it
 * needs: Feed until it has ended, Finish once, and only then the results. These are held against
 * TallyLines, which applies the line rules to lines split by hand, or against the reference's own
 * reading of a generated log. Tests that need another flag of the reader run the same loop
 * themselves.
 */
#include "input/transfer_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reference/log.h"
#include "support/random.h"
#include "support/tally_testing.h"
#include "text/number.h"

namespace moltar {
namespace {

using namespace std::string_literals;

constexpr ProtocolFamily kZ = ProtocolFamily::kZModem;
constexpr ProtocolFamily kHS = ProtocolFamily::kHSLink;
constexpr TransferDirection kUp = TransferDirection::kUpload;

// The expected tallies, got without LogReader: the lines come already split and cut, so a mistake
// in the reader's splitting cannot show up on both sides of a comparison. A line that is not
// admitted adds nothing.
TallySet TallyLines(const std::vector<std::string>& lines) {
  TallySet tallies;
  for (const std::string& line : lines) {
    if (std::optional<TransferEntry> entry = ExamineTransferLine(line)) {
      TallyTransfer(&tallies, *entry);
    }
  }
  return tallies;
}

struct ScanOutcome {
  uint64_t lines = 0;
  bool ended = false;
  bool empty = false;
  TallySet tallies;
};

// Feeds the log in blocks of `block_size` bytes, stopping like the run
// driver once the reader has ended, then finishes it.
ScanOutcome ScanInBlocks(std::string_view log, size_t block_size) {
  // Declared before the reader, which is given a pointer to its tallies, so that it outlives the
  // reader.
  ScanOutcome outcome;
  LogReader reader(&outcome.tallies);
  for (size_t at = 0; at < log.size() && !reader.ended(); at += block_size) {
    reader.Feed(log.substr(at, block_size));
  }
  outcome.ended = reader.ended();
  reader.Finish();
  outcome.lines = reader.lines();
  outcome.empty = reader.empty();
  return outcome;
}

// Eight characters, the blanks and a four-digit rate: 8 + 67 + 4 = 79. The cut after character 80
// leaves kLong81 the rate 250 and kLong83 the rate 1; kDigits90 keeps 78 of its digits and no
// rate.
const std::string kLong79 = "Z 123456" + std::string(67, ' ') + "1532";
const std::string kLong80 = "Z 123456" + std::string(68, ' ') + "1532";
const std::string kLong81 = "Z 123456" + std::string(69, ' ') + "2500";
const std::string kLong83 = "Z 123456" + std::string(71, ' ') + "1532";
const std::string kDigits90 = "Z " + std::string(84, '1') + " 1532";

// `lines` holds the lines after splitting and cutting, empty ones included, as its size is the
// expected line count. In the long log of line feeds, five pieces of 14 characters make 70, so the
// cut falls after ten characters of the sixth. Literals with a NUL need the `s` suffix, or the
// string would stop there. The table must stay below kLong79 and the others it uses, because
// objects of one file are initialized in order.
const struct ReaderCase {
  const char* name;
  std::string log;
  std::vector<std::string> lines;
} kReaderCases[] = {
    {"empty log", "", {""}},
    {"Ctrl-Z first", "\x1aZ 123456 1532\r\n", {""}},
    {"Ctrl-Z in the middle of a line",
     "Z 1 1532\r\nz 22 1600\x1a 3 1700\r\nH 4 1800\r\n",
     {"Z 1 1532", "z 22 1600"}},
    {"Ctrl-Z right after a line end", "Z 1 1532\r\n\x1aH 4 1800\r\n", {"Z 1 1532"}},
    {"Ctrl-Z between CR and LF", "Z 1 1532\r\x1a\nH 4 1800\r\n", {"Z 1 1532"}},
    {"CR LF", "Z 1 1532\r\nz 22 1600\r\n", {"Z 1 1532", "z 22 1600"}},
    {"CR LF LF", "Z 1 1532\r\n\nz 22 1600\r\n", {"Z 1 1532", "\nz 22 1600"}},
    {"CR LF LF at the end", "Z 1 1532\r\n\n", {"Z 1 1532", "\n"}},
    {"CR LF CR LF", "Z 1 1532\r\n\r\nz 22 1600\r\n", {"Z 1 1532", "", "z 22 1600"}},
    {"CR alone", "Z 1 1532\rz 22 1600\r", {"Z 1 1532", "z 22 1600"}},
    {"CR CR LF", "Z 1 1532\r\r\nz 22 1600", {"Z 1 1532", "", "z 22 1600"}},
    {"LF only", "Z 1 1532\nz 22 1600\n", {"Z 1 1532\nz 22 1600\n"}},
    {"LF only, longer than a line",
     "Z 123456 1532\nz 123456 1532\nR 123456 1532\nS 123456 1532\nH 123456 1532\nh 123456 1532\n",
     {"Z 123456 1532\nz 123456 1532\nR 123456 1532\nS 123456 1532\nH 123456 1532\nh 123456 1"}},
    {"last line without line end", "Z 1 1532\r\nz 22 1600", {"Z 1 1532", "z 22 1600"}},
    {"79 characters", kLong79 + "\r\nz 1 1600\r\n", {kLong79, "z 1 1600"}},
    {"80 characters", kLong80 + "\r\nz 1 1600\r\n", {kLong80, "z 1 1600"}},
    {"81 characters", kLong81 + "\r\nz 1 1600\r\n", {kLong81.substr(0, 80), "z 1 1600"}},
    {"83 characters", kLong83 + "\r\nz 1 1600\r\n", {kLong83.substr(0, 80), "z 1 1600"}},
    {"a long line of digits", kDigits90 + "\r\nz 1 1600", {kDigits90.substr(0, 80), "z 1 1600"}},
    {"a long last line", "z 1 1600\r\n" + kLong83, {"z 1 1600", kLong83.substr(0, 80)}},
    {"NUL bytes and bytes above 127",
     "Z\0 1 1532\r\n\0 2 1600\r\nZ 12\xE9 1700\r\n\xDB 4 1800\r\nh 5 17\0\r\nz 6 1900\r\n"s,
     {"Z\0 1 1532"s, "\0 2 1600"s, "Z 12\xE9 1700", "\xDB 4 1800", "h 5 17\0"s, "z 6 1900"}},
};

TEST(LogReader, CountsAndTalliesEveryLineWhateverTheBlockSize) {
  for (const ReaderCase& c : kReaderCases) {
    const TallySet expected = TallyLines(c.lines);
    // Blocks of one byte put a boundary between any two neighbours, CR and LF included; the last
    // size takes the log whole.
    for (size_t block = 1; block <= c.log.size() + 1; ++block) {
      const std::string what = std::string(c.name) + ", blocks of " + std::to_string(block);
      const ScanOutcome outcome = ScanInBlocks(c.log, block);
      EXPECT_EQ(c.lines.size(), outcome.lines) << what;
      // Empty: nothing, or nothing before the first Ctrl-Z.
      EXPECT_EQ(c.log.empty() || c.log[0] == '\x1a', outcome.empty) << what;
      test_support::ExpectSameTallies(expected, outcome.tallies, what);
    }
  }
}

// The fact behind the warning about a log copied through a Unix tool.
TEST(LogReader, TellsALogOfLineFeedsWithoutAnyCarriageReturn) {
  // The answer is settled only at the log's end: a carriage return as the last byte still makes it
  // false. The 300 characters put the line feed past the cut, where it must be noticed all the
  // same.
  const struct {
    const char* name;
    std::string log;
    bool line_feeds_only;
  } cases[] = {
      {"LF only", "Z 1 1532\nz 22 1600\n", true},
      {"LF only after a long first line", std::string(300, 'x') + "\nZ 1 1532\n", true},
      {"a lone LF and nothing else", "\n", true},
      {"CR LF", "Z 1 1532\r\nz 22 1600\r\n", false},
      {"LF lines, then one CR", "Z 1 1532\nz 22 1600\r", false},
      {"CR alone", "Z 1 1532\rz 22 1600\r", false},
      {"one line without a line end", "Z 1 1532", false},
      {"empty log", "", false},
      {"LF only after the Ctrl-Z", "Z 1 1532\x1a\nz 22 1600\n", false},
  };
  for (const auto& c : cases) {
    for (size_t block = 1; block <= c.log.size() + 1; ++block) {
      TallySet tallies;
      LogReader reader(&tallies);
      for (size_t at = 0; at < c.log.size() && !reader.ended(); at += block) {
        reader.Feed(std::string_view(c.log).substr(at, block));
      }
      reader.Finish();
      EXPECT_EQ(c.line_feeds_only, reader.line_feeds_only()) << c.name << ", blocks of " << block;
    }
  }
}

TEST(LogReader, ExaminesLongLinesAsCutAfterTheirEightiethCharacter) {
  // The rate starts at character 80 in kLong83 and at 78 in kLong81, so the cut leaves 1, which is
  // not admitted, and 250, which is.
  const ScanOutcome rate_cut_to_one = ScanInBlocks(kLong83 + "\r\n", 4096);
  EXPECT_EQ(0, Bucket(rate_cut_to_one.tallies, kZ, kUp).transfers);
  const ScanOutcome rate_cut_to_250 = ScanInBlocks(kLong81 + "\r\n", 4096);
  EXPECT_EQ(1, Bucket(rate_cut_to_250.tallies, kZ, kUp).transfers);
  EXPECT_EQ(250, Bucket(rate_cut_to_250.tallies, kZ, kUp).top_rate);
}

// Two quarters after a count of 2^51 - 1 are exact, and the whole count
// after them then lands on a half: read in the log's order the Z-modem
// uploads are 2251799813751654.5 bytes. Added after that whole count, the
// quarters would round away and the report would show .7.
TEST(LogReader, QuartersBeforeAWholeCountKeepTheirPlaceInTheSum) {
  // The first line and its line end are 64 bytes, so blocks of 64 part it from the quarters, and
  // blocks of 100 end right before the carriage return of the 66407 line. From 2^51 on, doubles
  // lie 0.5 apart and cannot hold a single quarter; below it, 2^51 - 1 + .25 + .25 is exact.
  std::string log = "Z" + std::string(40, ' ') + "2251799813685247 1000\r\n" +
                    "Z .25 1000\r\nZ .25 1000\r\nZ 66407 1000\r\n";
  for (int line = 0; line < 29; ++line) log += "\r\n";
  for (size_t block : {1u, 64u, 100u, 4096u}) {
    const ScanOutcome outcome = ScanInBlocks(log, block);
    EXPECT_EQ(2251799813751654.5, Bucket(outcome.tallies, kZ, kUp).byte_sum)
        << "blocks of " << block;
    EXPECT_EQ("2251799813.8",
              FormatFixed(Bucket(FinishTallies(outcome.tallies), kZ, kUp).megabytes, 1))
        << "blocks of " << block;
  }
}

TEST(LogReader, EndsAtCtrlZAndReadsNothingAfterIt) {
  // The open "z 2" is the second line, counted by Finish. Only the block of 100000 holds the H
  // line together with the Ctrl-Z, so there the reader itself must pass over it; with smaller
  // blocks the loop stops first.
  const std::string log = "Z 1 1532\r\nz 2\x1a" + std::string(5000, 'x') + "\r\nH 4 1800\r\n";
  for (size_t block : {1u, 3u, 16u, 64u, 4096u, 100000u}) {
    const ScanOutcome outcome = ScanInBlocks(log, block);
    EXPECT_TRUE(outcome.ended) << "blocks of " << block;
    EXPECT_EQ(2u, outcome.lines) << "blocks of " << block;
    EXPECT_EQ(0, Bucket(outcome.tallies, kHS, kUp).transfers) << "blocks of " << block;
  }
}

TEST(LogReader, SkipsTheMegabytesOfALinePastItsEightiethCharacter) {
  // One line of several megabytes without a carriage return: one line, its
  // first 80 characters examined.
  const std::string log = "Z 1 1532" + std::string(72, ' ') + std::string(5'000'000, '7');
  // The sevens start right after character 80, so with blocks of 7 the cut falls inside a block. A
  // block of 1 MiB is four times the read area, which one Feed then has to fill repeatedly.
  for (size_t block : {7u, 65536u, 1u << 20}) {
    const ScanOutcome outcome = ScanInBlocks(log, block);
    EXPECT_EQ(1u, outcome.lines) << "blocks of " << block;
    EXPECT_EQ(0, Bucket(outcome.tallies, kZ, kUp).transfers) << "blocks of " << block;
  }
}

TEST(LogReader, StopsAtTheLineWhoseBytesOverflowTheSum) {
  const std::string log = "Z 1E38 1532\r\nz 1E38 1532\r\nZ 1E38 1600\r\nZ 5 1700\r\nZ 6 1800\r\n";
  for (size_t block = 1; block <= log.size(); ++block) {
    TallySet tallies;
    LogReader reader(&tallies);
    for (size_t at = 0; at < log.size() && !reader.overflowed(); at += block) {
      reader.Feed(log.substr(at, block));
    }
    // Neither this block nor Finish may raise the line count after the overflow.
    reader.Feed("Z 7 1900\r\n");
    reader.Finish();
    EXPECT_TRUE(reader.overflowed()) << "blocks of " << block;
    EXPECT_EQ(3u, reader.lines()) << "blocks of " << block;
  }
}

// A log of every sort of line, mostly the common shape, some with more
// blanks or right-aligned columns, signs, fractions, long digit runs, stray
// line feeds, empty lines and lines over 80 characters.
std::string GenerateMixedLog(size_t line_count, uint64_t seed) {
  test_support::Random random{seed};
  const auto next = [&random](size_t bound) { return random.Below(bound); };
  std::string log;
  log.reserve(line_count * 18);
  const auto digits = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) log += static_cast<char>('0' + next(10));
  };
  // Seven times in eight the code is one of the first six; otherwise it is drawn from all 14,
  // which brings in small r and s, a digit, a blank, an X and a line feed.
  static constexpr std::string_view kCodes = "ZRHzShZzrs1 X\n";
  for (size_t i = 0; i < line_count; ++i) {
    const char code = kCodes[next(next(8) == 0 ? kCodes.size() : 6)];
    const uint64_t kind = next(100);
    if (kind >= 91 && kind < 93) {
      // an empty line
    } else {
      log += code;
    }
    if (kind < 80) {
      log += ' ';
      digits(1 + next(next(20) == 0 ? 18 : 9));
      log += ' ';
      digits(1 + next(next(10) == 0 ? 8 : 4));
    } else if (kind < 82) {  // right-aligned columns
      // At most 8 and 4 digits, so the widths of 12 and 6 leave at least 4 and 2 blanks and the
      // subtractions cannot wrap around.
      const std::string bytes = std::to_string(next(100000000));
      const std::string rate = std::to_string(next(5000));
      log.append(12 - bytes.size(), ' ');
      log += bytes;
      log.append(6 - rate.size(), ' ');
      log += rate;
    } else if (kind < 85) {
      log += "  ";
      digits(1 + next(9));
      log += next(2) ? "   +" : "   $";
      digits(3);
    } else if (kind < 88) {
      log += ' ';
      digits(2);
      log += '.';
      digits(1);
      log += 'E';
      digits(1);
      log += ' ';
      digits(4);
    } else if (kind < 91) {
      // The rest of the line is 15 characters, so from 66 characters of filling on it passes 80
      // and the cut takes digits off its end.
      log.append(next(90), next(2) ? ' ' : '4');
      log += ' ';
      digits(8);
      log += " 1";
      digits(3);
    } else if (kind < 93) {
    } else if (kind < 96) {
      log += ' ';
      digits(7);
      log += ' ';
      digits(4);
      log += next(2) ? " cps" : " ";
    } else if (kind < 98) {
      // Counts from 1099511627000 to 1099511627999, on both sides of 2^40 = 1099511627776.
      log += " 1099511627";
      digits(3);
      log += " 2000";
    } else {
      log += '\t';
      digits(6);
      log += "\t2000";
    }
    // A line feed alone ends no line, so the next piece continues this one and the log can hold
    // fewer lines than `line_count`.
    const uint64_t end = next(50);
    log += end < 46 ? "\r\n" : end < 48 ? "\r" : end < 49 ? "\r\n\n" : "\n";
  }
  return log;
}

TEST(LogReader, MillionsOfGeneratedLinesMatchTheReference) {
  const std::string log = GenerateMixedLog(3'000'000, 12345) + "Z 42 1234";

  const reference::Tallies expected = reference::TallyLog(log);
  // Keeps the comparison below from passing on nearly empty tallies.
  ASSERT_GT(expected.buckets[BucketIndex(kZ, kUp)].count, 100'000);

  // With 4093 the block boundaries drift through the lines; 256 << 10 is kLogBlockSize, a full
  // read area.
  for (size_t block : {size_t{4093}, size_t{256} << 10}) {
    const ScanOutcome outcome = ScanInBlocks(log, block);
    const std::string what = "blocks of " + std::to_string(block);
    EXPECT_EQ(expected.lines, outcome.lines) << what;
    test_support::ExpectTalliesOfTheReference(expected, outcome.tallies, what);
  }
}

}  // namespace
}  // namespace moltar
