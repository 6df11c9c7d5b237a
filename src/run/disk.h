// The disk seam: the kinds of file access a run makes.
//
// Every operation returns a FileError: 0 or one of the board's error numbers
// (run/error_number.h), with the system's own words for a failure; none
// throws. The operating-system layer realises it on real files; the tests
// use an in-memory VirtualDisk.
#ifndef MOLTAR_RUN_DISK_H_
#define MOLTAR_RUN_DISK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "run/error_number.h"

namespace moltar {

// A file operation's outcome: the board's error number (kNoError when it
// succeeded) and, for a failure, why, in words for the sysop. It converts to
// and from the bare number, so code that needs only the number keeps it.
struct FileError {
  FileError(int error_number = kNoError) : number(error_number) {}
  operator int() const { return number; }

  int number = kNoError;
  // The system's message for its error (strerror, the Windows message), or
  // the layer's own words when it refused the file itself; empty when
  // neither is known, and the number's own meaning stands for it.
  std::string reason;
  // What is plainly the cause and how to mend it, when the layer knows it
  // (a read-only mark, a directory that takes no new file); often empty.
  std::string hint;
  // The name the system was given, when it is not the caller's own (another
  // case of the board file's name, the file a report's link names); empty
  // otherwise.
  std::string opened_name;
};

// Told by a read that it is about to wait for data, so that whoever reads
// can bring the screen up to date first.
class WaitNotice {
 public:
  // Called before each wait for data, and again after a wait that was cut
  // short for the screen (the process was stopped and continued, and the
  // screen is to be drawn again) before it waits on.
  virtual void BeforeWait() = 0;

 protected:
  ~WaitNotice() = default;
};

// An open file read strictly forwards.
class ReadFile {
 public:
  virtual ~ReadFile() = default;
  // Reads up to `size` bytes; *got is 0 only at the physical end. A break
  // request that arrives while the read waits for data (a FIFO whose writer
  // is idle, a slow device) ends it with kBreakExitCode.
  virtual FileError Read(char* buffer, size_t size, size_t* got) = 0;
  virtual FileError Close() = 0;
  // From now on each wait of a Read tells `notice` first (it must outlive
  // the reads); nullptr tells nobody. A file that never waits ignores it.
  virtual void SetWaitNotice(WaitNotice*) {}

  // True for a regular file, which ReadAt reads from any offset and from
  // several threads at once; *size is then its size when it was opened.
  // False for what is read only forwards (a FIFO).
  virtual bool Positional(uint64_t* size) {
    *size = 0;
    return false;
  }
  // Reads up to `size` bytes from `offset` of a positional file, leaving
  // Read's place alone; *got is 0 only at the physical end.
  virtual FileError ReadAt(uint64_t offset, char* buffer, size_t size, size_t* got) {
    (void)offset, (void)buffer, (void)size;
    *got = 0;
    return kDiskReadError;
  }
};

// A new file written beside the one it is to replace, waiting for
// Disk::PutInPlace; dropping it before removes it.
class NewFile {
 public:
  virtual ~NewFile() = default;
};

class Disk {
 public:
  virtual ~Disk() = default;

  // Opens an existing file for reading and writing, denying nothing to other
  // programs; it is never written. Where `path` does not exist but another
  // case of its last part does in the same directory, that file is opened.
  virtual FileError OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) = 0;

  // True when OpenBoardFile would find a file at `path` (in any case of its
  // last part); it opens nothing.
  virtual bool BoardFileExists(const std::string& path) = 0;

  // Opens an existing file for reading only.
  virtual FileError OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) = 0;

  // Which part of writing a new file failed, for the failure's location;
  // putting files in place counts as closing them.
  enum class Stage { kCreate, kWrite, kClose };

  // Writes `content` to a new file beside the file at `path` (through a
  // link, beside the file it names), which is not touched yet; *written
  // holds it until PutInPlace, and removes it when dropped before. A
  // read-only target fails with 5 before anything is written; any failure
  // leaves nothing behind.
  virtual FileError WriteNewFile(const std::string& path, std::string_view content, Stage* failed,
                                 std::unique_ptr<NewFile>* written) = 0;

  // Puts each of `files` in the place of the file it was written for, all
  // or none: afterwards each of those holds all of its new bytes, or (on a
  // failure) each its old bytes, never a part, and no temporary file is
  // left. Until the last is in place, the ones before it are new and the
  // rest old. *failed is the index of the file that could not be put in
  // place.
  virtual FileError PutInPlace(std::span<NewFile* const> files, size_t* failed) = 0;

  // How many threads a big log may be read with: the processors the
  // process may use, at most 8; 1 where the disk reads with one thread.
  // A block size other than 0 is a test's setting: logs of more than one
  // block of that size are read on threads (at least 2), in such blocks.
  struct ReaderThreads {
    size_t count = 1;
    size_t block_size = 0;
  };
  virtual ReaderThreads LogReaderThreads() { return {}; }

  // Work for the reader threads: jobs 0 to count - 1, each run once on a
  // reader thread, and then taken on the calling thread, in their order.
  // Job j is started only once job j - ahead has been taken, so that a
  // job's results may live in slot j % ahead. `tick` is called on the
  // calling thread at least every 20 ms while it waits. A false from take
  // or tick stops the work: no job is started from then on.
  struct Jobs {
    size_t count = 0;
    size_t threads = 1;
    size_t ahead = 1;
    std::function<void(size_t job)> run;
    std::function<bool(size_t job)> take;
    std::function<bool()> tick;
  };
  // Does the work and returns once every job started has ended and every
  // thread with it. Whatever a job wrote is seen by its take. The reader
  // threads block every signal, so that the calling thread sees them all.
  // Here, without threads: `ahead` jobs at a time run on the calling
  // thread, then taken in order.
  virtual void RunReaders(const Jobs& jobs);
};

}  // namespace moltar

#endif  // MOLTAR_RUN_DISK_H_
