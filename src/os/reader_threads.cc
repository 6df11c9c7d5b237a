// The reader threads' settings, the same on every system.
#include "os/reader_threads.h"

#include <cstdlib>

namespace moltar {

Disk::ReaderThreads ReaderThreadsOfThisProcess() {
  Disk::ReaderThreads threads;
  threads.count = AllowedProcessors();
  if (const char* test_block = std::getenv("MOLTAR_TEST_LOG_BLOCK")) {
    threads.block_size = static_cast<size_t>(std::strtoull(test_block, nullptr, 10));
  }
  return threads;
}

}  // namespace moltar
