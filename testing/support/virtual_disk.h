// An in-memory disk for the tests: files by name, errors injected by name
// and operation, and a record of what was opened, written and replaced.
#ifndef MOLTAR_TESTING_SUPPORT_VIRTUAL_DISK_H_
#define MOLTAR_TESTING_SUPPORT_VIRTUAL_DISK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/disk.h"

namespace moltar::test_support {

class VirtualDisk : public Disk {
 public:
  std::map<std::string, std::string> files;

  // Errors by file name: at opening, at the first read, at closing, for
  // WriteNewFile at the given stage, and for PutInPlace when that file's
  // turn comes (then no file of the set changes).
  std::map<std::string, FileError> open_errors;
  std::map<std::string, FileError> read_errors;
  std::map<std::string, FileError> close_errors;
  struct ReplaceError {
    FileError error;
    Stage stage;
  };
  std::map<std::string, ReplaceError> replace_errors;
  std::map<std::string, FileError> place_errors;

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
  // Bytes a positional file gains after it is opened, as a log the board
  // is still writing does: its size at the opening leaves out this many of
  // its last bytes, which reads still find.
  std::map<std::string, size_t> gained_after_opening;
  // What LogReaderThreads answers; RunReaders is the seam's own, without
  // threads.
  ReaderThreads reader_threads;

  // A file whose writer pauses, as a FIFO's does: each read of it that
  // starts at one of these offsets waits for data first, telling the
  // file's wait notice, and then calls `on_wait`.
  std::map<std::string, std::vector<size_t>> waits_at;
  std::function<void()> on_wait = [] {};

  std::vector<std::string> opened;    // every name opened, in order
  std::vector<std::string> written;   // every name a new file was written for, in order
  std::vector<std::string> replaced;  // every name whose new file took its place, in order

  FileError OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) override;
  // Only the exact name: the disk has one case.
  bool BoardFileExists(const std::string& path) override;
  FileError OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) override;
  FileError WriteNewFile(const std::string& path, std::string_view content, Stage* failed,
                         std::unique_ptr<NewFile>* written_file) override;
  // All or none: the files change only when every one may be put in place.
  FileError PutInPlace(std::span<NewFile* const> new_files, size_t* failed) override;
  ReaderThreads LogReaderThreads() override { return reader_threads; }

 private:
  FileError Open(const std::string& path, std::unique_ptr<ReadFile>* file);
};

}  // namespace moltar::test_support

#endif  // MOLTAR_TESTING_SUPPORT_VIRTUAL_DISK_H_
