#include "os/reader_threads.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "input/transfer_log.h"
#include "os/posix/disk.h"
#include "run/log_reading.h"
#include "support/tally_testing.h"

namespace moltar {
namespace {

// Jobs on real threads: each run once, taken in order, never more than
// `ahead` past the last taken, and a stop starts no job after it.
TEST(ReaderThreads, TakeJobsInOrderWithAtMostAheadInFlight) {
  for (const size_t stop_at : {size_t{1000}, size_t{37}}) {
    Disk::Jobs jobs;
    jobs.count = 500;
    jobs.threads = 4;
    jobs.ahead = 8;
    std::vector<size_t> slots(jobs.ahead);
    std::atomic<size_t> started{0};
    std::atomic<size_t> taken{0};
    std::atomic<bool> too_far{false};
    std::vector<size_t> order;
    jobs.run = [&](size_t job) {
      ++started;
      if (job >= taken.load() + jobs.ahead) too_far = true;
      slots[job % jobs.ahead] = job * 3;
    };
    jobs.take = [&](size_t job) {
      EXPECT_EQ(job * 3, slots[job % jobs.ahead]);
      order.push_back(job);
      ++taken;
      return job + 1 < stop_at;
    };
    jobs.tick = [] { return true; };
    ASSERT_TRUE(RunReaderThreads(jobs));
    const size_t expected = std::min(stop_at, jobs.count);
    ASSERT_EQ(expected, order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(i, order[i]);
    EXPECT_FALSE(too_far.load());
    EXPECT_GE(expected + jobs.ahead, started.load());
  }
}

// A log on a real file, read by the POSIX disk with one thread and with
// threads on small blocks: the same answers.
TEST(ReaderThreads, ReadALogAsOneThreadDoes) {
  std::string log;
  for (int i = 0; i < 3000; ++i) {
    log += "Z " + std::to_string(i * 7919 % 100000) + " 1500\r\n";
    if (i % 97 == 0) log += "z 0.5 2000\r\nH 12345678901234 3000\r\n  d 5 4000\r";
  }
  char path[] = "/tmp/moltar-threads-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(log.size()), write(fd, log.data(), log.size()));
  close(fd);
  const auto read = [&](const char* block, TallySet* tallies) {
    if (block != nullptr) setenv("MOLTAR_TEST_LOG_BLOCK", block, 1);
    OsDisk disk;
    std::unique_ptr<ReadFile> file;
    EXPECT_EQ(kNoError, disk.OpenLog(path, &file));
    LogReader reader(tallies);
    EXPECT_EQ(kNoError, ReadLogBlocks(disk, *file, &reader, tallies, [] { return true; }));
    reader.Finish();
    unsetenv("MOLTAR_TEST_LOG_BLOCK");
    return reader.lines();
  };
  TallySet one;
  const uint64_t lines = read(nullptr, &one);
  for (const char* block : {"1000", "4093", "65536"}) {
    TallySet threads;
    EXPECT_EQ(lines, read(block, &threads)) << block;
    test_support::ExpectSameTallies(one, threads, block);
  }
  unlink(path);
}

}  // namespace
}  // namespace moltar
