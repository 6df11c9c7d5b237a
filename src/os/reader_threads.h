// The reader threads of the Disk seam, one contract for POSIX
// (os/posix/reader_threads.cc) and Windows (os/win32/reader_threads.cc).
//
// Guarantees: RunReaderThreads does a Disk::Jobs as the Disk seam says: each
// job run once, on one of `threads` threads, at most `ahead` jobs past the
// last one taken, each taken on the calling thread in order after its run,
// with a tick at least every kTickMilliseconds while the calling thread
// waits; it returns once every thread has ended. On POSIX the threads block
// every signal, so that the calling thread takes every break and
// terminating signal; on Windows a console break comes on a thread of its
// own. Where a thread cannot be made, the others run its jobs; where none
// can, it returns false at once, having done nothing.
#ifndef MOLTAR_OS_READER_THREADS_H_
#define MOLTAR_OS_READER_THREADS_H_

#include <cstddef>

#include "run/disk.h"

namespace moltar {

inline constexpr unsigned kTickMilliseconds = 20;

// The processors this process may run on (sched_getaffinity; on Windows
// the active ones, fewer where the process's affinity says so), at most 8;
// at least 1.
size_t AllowedProcessors();

bool RunReaderThreads(const Disk::Jobs& jobs);

// What a disk's LogReaderThreads answers: AllowedProcessors, and for the
// tests the block size in MOLTAR_TEST_LOG_BLOCK, when the environment has
// it.
Disk::ReaderThreads ReaderThreadsOfThisProcess();

}  // namespace moltar

#endif  // MOLTAR_OS_READER_THREADS_H_
