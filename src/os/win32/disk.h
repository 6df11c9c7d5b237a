// The disk on Windows files.
//
// Every failure comes back as the board's error number, mapped from the
// Windows error code by BoardErrorNumber (os/win32/file_error.h), with Windows' message for
// the code, or the layer's own words where it refuses a file itself (a
// device name, the read-only attribute), and a hint where the cause is plain. Names are UTF-8 and
// may hold any character, and Windows finds a file whatever the case of its name, so RENEGADE.DAT
// is found as renegade.dat without a search. A name that Windows gives to a device (CON, NUL, COM1
// and LPT1 to LPT9, PRN, AUX, with or without an ending, in any directory) is refused with 5 before
// it is opened, and so is anything else that turns out not to be a disk file once it is open,
// before a byte is read or written. The board's file is opened for reading and writing, sharing
// everything, as the board software itself opens it, but never written. A report is replaced
// safely: the new content goes to a temporary file beside the target, which is then moved over it,
// so the target holds its old bytes or all of the new ones, and the temporary file is removed on
// every failure and when the console goes away.
#ifndef MOLTAR_OS_WIN32_DISK_H_
#define MOLTAR_OS_WIN32_DISK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "os/win32/api.h"
#include "run/disk.h"

namespace moltar {

// A file handle opened for overlapped reading, read from its start
// forwards and closed at the latest by the destructor.
class OsReadFile : public ReadFile {
 public:
  explicit OsReadFile(HANDLE handle);
  ~OsReadFile() override;
  OsReadFile(const OsReadFile&) = delete;
  OsReadFile& operator=(const OsReadFile&) = delete;

  // The end of a file, or of a pipe whose writer has gone, reads as 0 bytes.
  // So does a read once a break is requested: one that waits is cancelled
  // at once, and the run acts on the break at its next step.
  // A read that has to wait (a pipe whose writer is idle) tells the notice
  // first.
  FileError Read(char* buffer, size_t size, size_t* got) override;
  FileError Close() override;
  void SetWaitNotice(WaitNotice* notice) override { wait_notice_ = notice; }
  // A disk file's size when it was opened; ReadAt reads with an OVERLAPPED
  // offset and an event of its own, so several threads may read at once.
  bool Positional(uint64_t* size) override;
  FileError ReadAt(uint64_t offset, char* buffer, size_t size, size_t* got) override;

 private:
  static FileError EndOrError(DWORD error);

  WaitNotice* wait_notice_ = nullptr;
  HANDLE handle_;
  // Signalled when a read is done.
  HANDLE done_;
  // Where the next read starts in a disk file; a pipe has no position.
  uint64_t position_ = 0;
  bool disk_file_ = false;
  uint64_t size_ = 0;
};

class OsDisk : public Disk {
 public:
  // Refuses a directory, device or read-only file with 5, before it is
  // opened for reading and writing.
  FileError OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) override;
  // Windows finds a name in any case.
  bool BoardFileExists(const std::string& path) override;

  // Refuses a directory or device with 5 and allows a disk file or a named
  // pipe; shares the log with a board still writing it.
  FileError OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) override;

  // A symbolic link stays and the file it names is replaced. An existing
  // target that is read-only, a directory or a device, or that cannot be
  // opened for writing, fails with 5 before anything is written; a missing
  // directory with 3; a directory that refuses a new file with 5; a full
  // disk with 101; a target that another program keeps open without
  // sharing it for longer than a few seconds with 5: in each case the
  // target untouched. The new file gets the target's hidden, system and
  // archive attributes.
  FileError WriteNewFile(const std::string& path, std::string_view content, Stage* failed,
                         std::unique_ptr<NewFile>* written) override;

  // Moves each new file over its target in turn; each old file but the last
  // one's is kept under a second link beside it until the last new file is
  // in place, and a failure (a target that another program keeps open
  // without sharing it for longer than a few seconds: 5) moves the kept ones
  // back. The end of the console meanwhile does the same. `files` must come
  // from this disk's WriteNewFile.
  FileError PutInPlace(std::span<NewFile* const> files, size_t* failed) override;

  // The processors the process may use, at most 8. For the tests,
  // MOLTAR_TEST_LOG_BLOCK=SIZE in the environment reads every disk-file log
  // of more than SIZE bytes on threads, in blocks of SIZE.
  ReaderThreads LogReaderThreads() override;
  void RunReaders(const Jobs& jobs) override;
};

}  // namespace moltar

#endif  // MOLTAR_OS_WIN32_DISK_H_
