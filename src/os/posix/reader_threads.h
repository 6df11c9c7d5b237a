// The reader threads on a POSIX system.
//
// Guarantees: RunReaderThreads does a Disk::Jobs as the Disk seam says: each
// job run once, on one of `threads` threads that block every signal (so the
// calling thread takes every break and terminating signal), at most `ahead`
// jobs past the last one taken, each taken on the calling thread in order
// after its run, with a tick at least every kTickMilliseconds while the
// calling thread waits; it returns once every thread has ended. Where a
// thread cannot be made, the others run its jobs; where none can, it
// returns false at once, having done nothing.
#ifndef MOLTAR_OS_POSIX_READER_THREADS_H_
#define MOLTAR_OS_POSIX_READER_THREADS_H_

#include <cstddef>

#include "run/disk.h"

namespace moltar {

inline constexpr int kTickMilliseconds = 20;

// The processors this process may run on (sched_getaffinity), at most 8;
// at least 1.
size_t AllowedProcessors();

bool RunReaderThreads(const Disk::Jobs& jobs);

}  // namespace moltar

#endif  // MOLTAR_OS_POSIX_READER_THREADS_H_
