// The reader threads on Windows.
//
// Design: as on POSIX (os/posix/reader_threads.cc), one lock guards the
// jobs' progress - the next job to start, the jobs run and not yet taken,
// the next to take, whether the work stops - with a condition variable for
// the calling thread and one for the reader threads; the lock orders a
// job's writes before its take and a slot's take before the next job in it.
#include "os/reader_threads.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "os/win32/api.h"

namespace moltar {

size_t AllowedProcessors() {
  size_t count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    count = std::min<size_t>(count, static_cast<size_t>(std::popcount(process)));
  }
  return std::clamp<size_t>(count, 1, 8);
}

namespace {

struct Progress {
  explicit Progress(const Disk::Jobs& work) : jobs(work), run(work.ahead, 0) {}
  const Disk::Jobs& jobs;
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE job_run = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE job_taken = CONDITION_VARIABLE_INIT;
  size_t next_to_start = 0;
  size_t next_to_take = 0;
  std::vector<char> run;  // by slot: the job in it has run
  bool stopping = false;

  bool MayStart() const { return next_to_start < next_to_take + jobs.ahead; }

  void Read() {
    AcquireSRWLockExclusive(&lock);
    for (;;) {
      while (!stopping && next_to_start < jobs.count && !MayStart()) {
        SleepConditionVariableSRW(&job_taken, &lock, INFINITE, 0);
      }
      if (stopping || next_to_start >= jobs.count) break;
      const size_t job = next_to_start++;
      ReleaseSRWLockExclusive(&lock);
      jobs.run(job);
      AcquireSRWLockExclusive(&lock);
      run[job % jobs.ahead] = 1;
      if (job == next_to_take) WakeConditionVariable(&job_run);
    }
    ReleaseSRWLockExclusive(&lock);
  }

  void Take() {
    AcquireSRWLockExclusive(&lock);
    while (next_to_take < jobs.count) {
      const size_t slot = next_to_take % jobs.ahead;
      if (run[slot] == 0) {
        SleepConditionVariableSRW(&job_run, &lock, kTickMilliseconds, 0);
        if (run[slot] != 0) continue;
        ReleaseSRWLockExclusive(&lock);
        const bool go_on = jobs.tick();
        AcquireSRWLockExclusive(&lock);
        if (!go_on) break;
        continue;
      }
      ReleaseSRWLockExclusive(&lock);
      const bool go_on = jobs.take(next_to_take);
      AcquireSRWLockExclusive(&lock);
      run[slot] = 0;
      ++next_to_take;
      WakeAllConditionVariable(&job_taken);
      if (!go_on) break;
    }
    stopping = true;
    WakeAllConditionVariable(&job_taken);
    ReleaseSRWLockExclusive(&lock);
  }
};

DWORD WINAPI ReaderThread(void* progress) {
  static_cast<Progress*>(progress)->Read();
  return 0;
}

}  // namespace

bool RunReaderThreads(const Disk::Jobs& jobs) {
  Progress progress(jobs);
  std::vector<HANDLE> threads;
  for (size_t i = 0; i < jobs.threads; ++i) {
    const HANDLE thread = CreateThread(nullptr, 0, ReaderThread, &progress, 0, nullptr);
    if (thread == nullptr) break;
    threads.push_back(thread);
  }
  if (threads.empty()) return false;
  progress.Take();
  for (const HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  return true;
}

}  // namespace moltar
