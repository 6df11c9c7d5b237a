// The disk on a POSIX file system.
//
// Every failure comes back as the board's error number (os/posix/file_error.h),
// with the system's words for it, or the layer's own where it refuses a file
// by itself, and a hint where the cause is plain (a mode without a write
// bit, a directory that takes no new file, a link planted in a shared
// directory).
// The board's file is opened for reading and writing, as the board software
// itself opens it, but never written; anything but a regular file at its
// name is refused with 5 before it is opened (a FIFO would block, a device
// could be anything), and so is a file whose mode has no write bit, whoever
// runs. An open that finds another process's lease on the file (a file
// server's oplocks) waits, every 50 ms for five seconds at most, for it to
// be given back, and then fails with 5. A report is replaced safely: the
// new content is written to a temporary file beside the target and renamed
// over it, so the target holds its old bytes or all of the new ones, and the
// temporary file is removed on every failure and by a terminating signal;
// where no temporary file can be made there, the report is not written at
// all. The two reports are both written first and then put in place
// together, so that a failure leaves both old (see PutInPlace).
#ifndef MOLTAR_OS_POSIX_DISK_H_
#define MOLTAR_OS_POSIX_DISK_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "run/disk.h"

namespace moltar {

// An open file descriptor, closed at the latest by the destructor.
class OsReadFile : public ReadFile {
 public:
  explicit OsReadFile(int fd);
  ~OsReadFile() override;
  OsReadFile(const OsReadFile&) = delete;
  OsReadFile& operator=(const OsReadFile&) = delete;

  // Retries interrupted reads, unless a break request interrupted a wait for
  // data: that read ends with kBreakExitCode. A wait that a redraw request
  // cuts short (with a notice set) tells the notice again and waits on.
  FileError Read(char* buffer, size_t size, size_t* got) override;
  FileError Close() override;
  void SetWaitNotice(WaitNotice* notice) override { wait_notice_ = notice; }
  // A regular file's size from fstat when it was opened; pread, retried
  // when interrupted.
  bool Positional(uint64_t* size) override;
  FileError ReadAt(uint64_t offset, char* buffer, size_t size, size_t* got) override;

 private:
  int fd_;
  WaitNotice* wait_notice_ = nullptr;
  bool regular_ = false;
  uint64_t size_ = 0;
};

// Opens /dev/null onto each of descriptors 0 to 2 that is closed. Call it
// first thing: otherwise a file opened later could take the number of a
// closed standard output, and a failure message would be written into it.
void ReserveStandardDescriptors();

class OsDisk : public Disk {
 public:
  // Reads the process's umask, which new report files are made under.
  OsDisk();

  // Where the exact name does not exist but its directory holds an entry
  // whose name matches the last part ignoring ASCII case, that entry is
  // opened (the first in byte order when several match). Refuses a
  // directory or any other non-regular file with 5.
  FileError OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) override;
  bool BoardFileExists(const std::string& path) override;

  // Refuses with 5, before opening it, anything but a regular file or a FIFO
  // (a directory, a terminal or other device). A FIFO is read like a file;
  // one without a writer reads as empty instead of blocking.
  FileError OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) override;

  // A symbolic link at `path` is followed (relative targets against the
  // link's directory, a dangling link makes its target): the link stays and
  // the file it names is replaced. A link in a directory that its group or
  // every user may write to, which belongs neither to this user nor to the
  // directory's owner, is refused with 5. An existing target that cannot be
  // opened for writing (no write bit in its mode, not writable for this
  // user, immutable, a directory, not a regular file) fails with 5 before
  // anything is created; so does a directory that refuses the temporary file
  // or is append-only or immutable; a missing directory fails with 3; a full
  // disk or a file-size limit with 101, the target untouched. The new file
  // gets the replaced file's permission bits and, where allowed, its owner
  // and group; a file with no old one 0666 less the umask.
  FileError WriteNewFile(const std::string& path, std::string_view content, Stage* failed,
                         std::unique_ptr<NewFile>* written) override;

  // Renames each new file over its target in turn; each old file but the
  // last one's is kept under a second link beside it until the last new
  // file is in place, and a failure (a target that stays in use for five
  // seconds: 5) renames the kept ones back. A terminating signal meanwhile
  // does the same. `files` must come from this disk's WriteNewFile.
  FileError PutInPlace(std::span<NewFile* const> files, size_t* failed) override;

  // The processors the process may use, at most 8. For the tests,
  // MOLTAR_TEST_LOG_BLOCK=SIZE in the environment reads every regular log
  // of more than SIZE bytes on threads, in blocks of SIZE.
  ReaderThreads LogReaderThreads() override;
  // Threads that block every signal (os/reader_threads.h).
  void RunReaders(const Jobs& jobs) override;

 private:
  mode_t umask_;
};

}  // namespace moltar

#endif  // MOLTAR_OS_POSIX_DISK_H_
