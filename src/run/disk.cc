// The disk seam's own way of doing the reader threads' work: on the calling
// thread, a batch of `ahead` jobs run and then taken, which keeps each job
// to its slot as threads would.
#include "run/disk.h"

#include <algorithm>

namespace moltar {

void Disk::RunReaders(const Jobs& jobs) {
  for (size_t first = 0; first < jobs.count; first += jobs.ahead) {
    const size_t last = std::min(jobs.count, first + jobs.ahead);
    for (size_t job = first; job < last; ++job) jobs.run(job);
    for (size_t job = first; job < last; ++job) {
      if (!jobs.take(job) || !jobs.tick()) return;
    }
  }
}

}  // namespace moltar
