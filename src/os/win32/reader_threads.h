// The reader threads on Windows.
//
// Guarantees: RunReaderThreads does a Disk::Jobs as the Disk seam says: each
// job run once, on one of `threads` threads, at most `ahead` jobs past the
// last one taken, each taken on the calling thread in order after its run,
// with a tick at least every kTickMilliseconds while the calling thread
// waits; it returns once every thread has ended. A console break reaches
// the program on a thread of its own, so nothing is blocked here. Where a
// thread cannot be made, the others run its jobs; where none can, it
// returns false at once, having done nothing.
#ifndef MOLTAR_OS_WIN32_READER_THREADS_H_
#define MOLTAR_OS_WIN32_READER_THREADS_H_

#include <cstddef>

#include "run/disk.h"

namespace moltar {

inline constexpr unsigned kTickMilliseconds = 20;

// The processors this process may use: the active ones
// (GetActiveProcessorCount), fewer where the process's affinity says so;
// at most 8, at least 1.
size_t AllowedProcessors();

bool RunReaderThreads(const Disk::Jobs& jobs);

}  // namespace moltar

#endif  // MOLTAR_OS_WIN32_READER_THREADS_H_
