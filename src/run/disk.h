// The disk seam: the three kinds of file access a run makes.
//
// Every operation returns 0 or one of the board's error numbers
// (run/error_number.h), never throws. The operating-system layer realises it
// on real files; the tests use an in-memory VirtualDisk.
#ifndef MOLTAR_RUN_DISK_H_
#define MOLTAR_RUN_DISK_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace moltar {

// An open file read strictly forwards.
class ReadFile {
 public:
  virtual ~ReadFile() = default;
  // Reads up to `size` bytes; *got is 0 only at the physical end. A break
  // request that arrives while the read waits for data (a FIFO whose writer
  // is idle, a slow device) ends it with kBreakExitCode.
  virtual int Read(char* buffer, size_t size, size_t* got) = 0;
  virtual int Close() = 0;
};

class Disk {
 public:
  virtual ~Disk() = default;

  // Opens an existing file for reading and writing, denying nothing to other
  // programs; it is never written. Where `path` does not exist but another
  // case of its last part does in the same directory, that file is opened.
  virtual int OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) = 0;

  // Opens an existing file for reading only.
  virtual int OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) = 0;

  // Which part of ReplaceFile failed, for the failure's location.
  enum class Stage { kCreate, kWrite, kClose };

  // Replaces the file at `path` with `content`: afterwards it holds either
  // its old bytes or all of the new ones, never a part, and no temporary file
  // is left. A read-only target fails with 5 before anything is written.
  virtual int ReplaceFile(const std::string& path, std::string_view content, Stage* failed) = 0;
};

}  // namespace moltar

#endif  // MOLTAR_RUN_DISK_H_
