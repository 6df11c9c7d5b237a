#include "run/log_reading.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "input/transfer_log.h"
#include "run/error_number.h"
#include "support/random.h"
#include "support/tally_testing.h"
#include "support/virtual_disk.h"

namespace moltar {
namespace {

// What reading a log gave: the log reader's answers after Finish and the
// reading's error.
struct Outcome {
  TallySet tallies;
  uint64_t lines = 0;
  bool overflowed = false;
  bool line_feeds_only = false;
  bool empty = false;
  int error = kNoError;
};

// Reads `log` with one thread (as a FIFO is read) when `block_size` is 0,
// otherwise on three reader threads' jobs in blocks of that size; the log's
// last `gained` bytes come after it was opened.
Outcome Read(const std::string& log, size_t block_size, size_t read_size = 1 << 20,
             std::optional<test_support::VirtualDisk::ReadErrorAt> error_at = std::nullopt,
             size_t gained = 0) {
  test_support::VirtualDisk disk;
  disk.files["log"] = log;
  disk.read_size = read_size;
  disk.gained_after_opening["log"] = gained;
  if (error_at) disk.read_errors_at["log"] = *error_at;
  if (block_size == 0) {
    disk.forward_only.insert("log");
  } else {
    disk.reader_threads = {3, block_size};
  }
  std::unique_ptr<ReadFile> file;
  EXPECT_EQ(kNoError, disk.OpenLog("log", &file));
  Outcome outcome;
  LogReader reader(&outcome.tallies);
  outcome.error = ReadLogBlocks(disk, *file, &reader, &outcome.tallies, [] { return true; });
  if (outcome.error == kNoError) reader.Finish();
  outcome.lines = reader.lines();
  outcome.overflowed = reader.overflowed();
  outcome.line_feeds_only = reader.line_feeds_only();
  outcome.empty = reader.empty();
  return outcome;
}

void ExpectSameOutcome(const Outcome& expected, const Outcome& actual, const std::string& what) {
  EXPECT_EQ(expected.error, actual.error) << what;
  EXPECT_EQ(expected.lines, actual.lines) << what;
  EXPECT_EQ(expected.overflowed, actual.overflowed) << what;
  EXPECT_EQ(expected.line_feeds_only, actual.line_feeds_only) << what;
  EXPECT_EQ(expected.empty, actual.empty) << what;
  test_support::ExpectSameTallies(expected.tallies, actual.tallies, what);
}

// Every block size from 1 byte up to beyond the log's size, as far as the
// jobs stay few, so that a block edge falls at every place of a small log.
void ExpectSameOnEveryBlockEdge(const std::string& log, const std::string& what) {
  const Outcome one = Read(log, 0);
  for (size_t block = std::max<size_t>(1, log.size() / 400); block <= log.size() + 1;
       block += block < 16 ? 1 : block / 4) {
    ExpectSameOutcome(one, Read(log, block), what + ", blocks of " + std::to_string(block));
  }
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LogReading, ThreadsReadTheFuzzersLogsAsOneThreadDoes) {
  const std::filesystem::path corpus = std::filesystem::path(MOLTAR_SOURCE_DIR) / "fuzz/corpus";
  size_t logs = 0;
  for (const char* target : {"log_fuzz", "run_fuzz"}) {
    for (const auto& entry : std::filesystem::directory_iterator(corpus / target)) {
      const std::string log = Slurp(entry.path());
      ExpectSameOnEveryBlockEdge(log, entry.path().filename().string());
      // The log fuzzer's own logs follow two bytes that steer it.
      if (log.size() > 2) ExpectSameOnEveryBlockEdge(log.substr(2), entry.path().string());
      ++logs;
    }
  }
  EXPECT_LT(10u, logs);
}

// Lines of every kind a merge must get right: common ones, fractions that
// make a bucket add in order, counts beyond 2^40 and 2^53, negative ones,
// long lines, lone line feeds and carriage returns, codes of no bucket.
std::string MixedLog(uint64_t seed, size_t lines) {
  static const char* const kLines[] = {
      "Z 123456 1532",
      "z 2048 980",
      "d 5.5 2011",
      "S 0.1 2000",
      "Z 4713E24 1023",
      "X 99999999 4000",
      "x 1099511627777 101",
      "H -5 3000",
      "h 9007199254740993 777",
      "Zmodem 12 123",
      "  Z 5 200",
      "q 1 1000",
      "Z 1 2 3",
      "d 12345678901 555",
      "z +77 1200",
      "Z 1234567890123456789012345678901234567890123456789012345678901234567890123456789 300",
  };
  static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\r", "\n\r\n", "\r\r\n"};
  test_support::Random random{seed};
  std::string log;
  for (size_t i = 0; i < lines; ++i) {
    log += kLines[random.Below(std::size(kLines))];
    log += kEnds[random.Below(std::size(kEnds))];
  }
  return log;
}

TEST(LogReading, ThreadsReadFractionsHugeCountsAndLineEdgesAsOneThreadDoes) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    ExpectSameOnEveryBlockEdge(MixedLog(seed, 40), "mixed log " + std::to_string(seed));
  }
  // Long runs of whole counts, then a fraction late in the log.
  std::string whole;
  for (int i = 0; i < 300; ++i) whole += "Z " + std::to_string(i * 7919) + " 1500\r\n";
  ExpectSameOnEveryBlockEdge(whole + "Z 0.25 1500\r\n" + whole, "a late fraction");
  // Ones that round away at 2^53, and a tenth that makes every sum after
  // it round.
  std::string ones;
  for (int i = 0; i < 40; ++i) ones += "h 1 1000\r\nZ 3 1000\r\n";
  ExpectSameOnEveryBlockEdge("h 9007199254740992 1000\r\nZ 0.1 1000\r\n" + ones, "at 2^53");
  // A negative count after a positive one, just below 2^53 (2^53 - 2^13,
  // a real of 40 bits): 1 is lost at the sum between, each time.
  std::string there_and_back;
  for (int i = 0; i < 20; ++i) there_and_back += "H 8193 1000\r\nH -8193 1000\r\nH 1 1000\r\n";
  ExpectSameOnEveryBlockEdge("H 9007199254732800 1000\r\n" + there_and_back, "back and forth");
  ExpectSameOnEveryBlockEdge("Z 1 1500\nZ 2 1500\n", "line feeds only");
  // Lines of 16 bytes ended by carriage returns alone: a block of 16 begins
  // right after a line end, so its head is empty and the run's own log
  // reader takes no byte itself; the log is not empty all the same.
  std::string returns;
  for (int i = 0; i < 100; ++i) returns += "Z 10000000 1532\r";
  ExpectSameOnEveryBlockEdge(returns, "carriage returns alone");
  ExpectSameOnEveryBlockEdge("", "an empty log");
  ExpectSameOnEveryBlockEdge(std::string(300, 'x') + "\r\nZ 5 1500\r\n", "a long first line");
}

// An overflow, a Ctrl-Z and the log's end at every place of a log: the
// line count, the tallies and the stop as one thread gives them.
TEST(LogReading, ThreadsStopWhereOneThreadStops) {
  const std::string log = MixedLog(7, 14);
  for (size_t at = 0; at <= log.size(); at += 5) {
    const std::string before = log.substr(0, at);
    const std::string after = log.substr(at);
    const std::string overflow = "Z 1e308 1000\r\nZ 1.7e308 1000\r\n";
    ExpectSameOnEveryBlockEdge(before + overflow + after, "overflow at " + std::to_string(at));
    ExpectSameOnEveryBlockEdge(before + '\x1a' + after, "Ctrl-Z at " + std::to_string(at));
  }
}

// A read error in one block: the same error and line count as the one
// thread that meets it; reads of 64 bytes, so that blocks of multiples of
// 64 share one thread's pieces.
TEST(LogReading, AReadErrorInOneBlockStopsAsWithOneThread) {
  const std::string log = MixedLog(8, 200);
  FileError failure(kDiskReadError);
  failure.reason = "Input/output error";
  for (size_t at = 0; at < log.size(); at += 97) {
    const test_support::VirtualDisk::ReadErrorAt error_at{at, failure};
    const Outcome one = Read(log, 0, 64, error_at);
    EXPECT_EQ(kDiskReadError, one.error);
    for (const size_t block : {size_t{64}, size_t{192}, size_t{1024}}) {
      ExpectSameOutcome(one, Read(log, block, 64, error_at),
                        "error at " + std::to_string(at) + ", blocks of " + std::to_string(block));
    }
  }
}

// A log the board goes on writing: what it gained after it was opened is
// read too, in order after the blocks its size at the opening gave.
TEST(LogReading, WhatTheLogGainedAfterItWasOpenedIsReadToo) {
  const std::string log = MixedLog(3, 200);
  const Outcome one = Read(log, 0);
  for (size_t gained : {size_t{1}, size_t{13}, log.size() / 3, log.size() - 100}) {
    ExpectSameOutcome(one, Read(log, 64, 1 << 20, std::nullopt, gained),
                      "gained " + std::to_string(gained));
  }
}

// keep_going's no ends a threaded reading at once, with the break: no line
// is counted after it.
TEST(LogReading, AStopEndsAThreadedReading) {
  test_support::VirtualDisk disk;
  disk.files["log"] = MixedLog(9, 500);
  disk.reader_threads = {4, 256};
  std::unique_ptr<ReadFile> file;
  ASSERT_EQ(kNoError, disk.OpenLog("log", &file));
  TallySet tallies;
  LogReader reader(&tallies);
  int asked = 0;
  uint64_t lines_at_the_stop = 0;
  const auto keep_going = [&] {
    if (++asked < 3) return true;
    if (asked == 3) lines_at_the_stop = reader.lines();
    return false;
  };
  EXPECT_EQ(kBreakExitCode, ReadLogBlocks(disk, *file, &reader, &tallies, keep_going));
  EXPECT_EQ(lines_at_the_stop, reader.lines());
  EXPECT_GT(Read(disk.files["log"], 0).lines, reader.lines());
}

}  // namespace
}  // namespace moltar
