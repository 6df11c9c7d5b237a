// An in-memory disk for the tests: files by name, errors injected by name
// and operation, and a record of what was opened and replaced.
#ifndef MOLTAR_TESTING_SUPPORT_VIRTUAL_DISK_H_
#define MOLTAR_TESTING_SUPPORT_VIRTUAL_DISK_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "run/disk.h"

namespace moltar {

class VirtualDisk : public Disk {
 public:
  std::map<std::string, std::string> files;

  // Errors by file name: at opening, at the first read, at closing, and for
  // ReplaceFile at the given stage (the file then keeps its old bytes).
  std::map<std::string, FileError> open_errors;
  std::map<std::string, FileError> read_errors;
  std::map<std::string, FileError> close_errors;
  struct ReplaceError {
    FileError error;
    Stage stage;
  };
  std::map<std::string, ReplaceError> replace_errors;

  // A read that covers the byte at this offset of the named file fails
  // with the error (after the reads before it went well).
  struct ReadErrorAt {
    uint64_t offset;
    FileError error;
  };
  std::map<std::string, ReadErrorAt> read_errors_at;

  // A read hands out at most this many bytes.
  size_t read_size = 1 << 20;
  // Files read only forwards, as FIFOs are; the others are positional.
  std::set<std::string> forward_only;
  // What LogReaderThreads answers; RunReaders is the seam's own, without
  // threads.
  ReaderThreads reader_threads;

  std::vector<std::string> opened;    // every name opened, in order
  std::vector<std::string> replaced;  // every name replaced, in order

  FileError OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) override;
  // Only the exact name: the disk has one case.
  bool BoardFileExists(const std::string& path) override;
  FileError OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) override;
  FileError ReplaceFile(const std::string& path, std::string_view content, Stage* failed) override;
  ReaderThreads LogReaderThreads() override { return reader_threads; }

 private:
  FileError Open(const std::string& path, std::unique_ptr<ReadFile>* file);
};

}  // namespace moltar

#endif  // MOLTAR_TESTING_SUPPORT_VIRTUAL_DISK_H_
