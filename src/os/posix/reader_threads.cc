// The reader threads on a POSIX system.
//
// Design: one mutex guards the jobs' progress: the next job to start, the
// jobs run and not yet taken, the next to take, and whether the work stops.
// A thread takes the next job while it is less than `ahead` past the next
// to take, runs it without the lock and marks it run; the calling thread
// waits for the next to take to be run, with a timeout for its ticks, and
// takes it without the lock. The mutex orders a job's writes before its
// take and a slot's take before the next job in it. The threads are made
// with every signal blocked in the calling thread, which they inherit, and
// the calling thread's own mask is put back at once.
#include "os/reader_threads.h"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace moltar {

size_t AllowedProcessors() {
  size_t count = 1;
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    count = static_cast<size_t>(std::max(1, CPU_COUNT(&allowed)));
  }
#else
  count = std::max(1u, std::thread::hardware_concurrency());
#endif
  return std::min<size_t>(count, 8);
}

namespace {

struct Progress {
  const Disk::Jobs& jobs;
  std::mutex mutex;
  std::condition_variable job_run;    // the calling thread waits on it
  std::condition_variable job_taken;  // the reader threads wait on it
  size_t next_to_start = 0;
  size_t next_to_take = 0;
  std::vector<bool> run;  // by slot: the job in it has run
  bool stopping = false;

  // A reader thread's loop.
  void Read() {
    std::unique_lock lock(mutex);
    for (;;) {
      job_taken.wait(lock, [&] {
        return stopping || next_to_start >= jobs.count || next_to_start < next_to_take + jobs.ahead;
      });
      if (stopping || next_to_start >= jobs.count) return;
      const size_t job = next_to_start++;
      lock.unlock();
      jobs.run(job);
      lock.lock();
      run[job % jobs.ahead] = true;
      if (job == next_to_take) job_run.notify_one();
    }
  }

  // The calling thread's loop: takes the jobs in order, ticking meanwhile.
  void Take() {
    std::unique_lock lock(mutex);
    while (next_to_take < jobs.count) {
      const size_t slot = next_to_take % jobs.ahead;
      if (!job_run.wait_for(lock, std::chrono::milliseconds(kTickMilliseconds),
                            [&] { return bool(run[slot]); })) {
        lock.unlock();
        const bool go_on = jobs.tick();
        lock.lock();
        if (!go_on) break;
        continue;
      }
      lock.unlock();
      const bool go_on = jobs.take(next_to_take);
      lock.lock();
      run[slot] = false;
      ++next_to_take;
      job_taken.notify_all();
      if (!go_on) break;
    }
    stopping = true;
    job_taken.notify_all();
  }
};

}  // namespace

bool RunReaderThreads(const Disk::Jobs& jobs) {
  Progress progress{jobs, {}, {}, {}, 0, 0, std::vector<bool>(jobs.ahead), false};
  std::vector<std::thread> threads;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  for (size_t i = 0; i < jobs.threads; ++i) {
    try {
      threads.emplace_back([&progress] { progress.Read(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (threads.empty()) return false;
  progress.Take();
  for (std::thread& thread : threads) thread.join();
  return true;
}

}  // namespace moltar
