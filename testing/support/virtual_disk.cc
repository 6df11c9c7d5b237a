/*
 * Serves file contents from a map of strings and fails operations wherever a test's tables ask for
 * it. Opening copies the content and the settings for that path into a file object, whose reads
 * then go through one offset-based routine. Writing is split in two: WriteNewFile only builds an
 * object holding path and content, and PutInPlace later stores that content in the map. Changes to
 * the map therefore do not reach files already open.
 */
#include "support/virtual_disk.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "run/error_number.h"

namespace moltar::test_support {
namespace {

class VirtualFile : public ReadFile {
 public:
  VirtualFile(std::string content, size_t read_size, bool positional, size_t gained,
              FileError read_error, std::optional<VirtualDisk::ReadErrorAt> error_at,
              FileError close_error, std::vector<size_t> waits_at,
              const std::function<void()>& on_wait)
      : content_(std::move(content)),
        read_size_(read_size),
        positional_(positional),
        size_at_opening_(content_.size() - std::min(gained, content_.size())),
        read_error_(read_error),
        error_at_(error_at),
        close_error_(close_error),
        waits_at_(std::move(waits_at)),
        on_wait_(on_wait) {}

  FileError Read(char* buffer, size_t size, size_t* got) override {
    // Compares the exact start of the read, so an offset that falls inside a larger read causes no
    // wait.
    if (std::find(waits_at_.begin(), waits_at_.end(), position_) != waits_at_.end()) {
      if (wait_notice_ != nullptr) wait_notice_->BeforeWait();
      on_wait_();
    }
    const FileError error = ReadAt(position_, buffer, size, got);
    // A failed read gives 0 bytes, so the position stays put and a retry meets the same error.
    position_ += *got;
    return error;
  }
  FileError Close() override { return close_error_; }
  void SetWaitNotice(WaitNotice* notice) override { wait_notice_ = notice; }
  bool Positional(uint64_t* size) override {
    *size = positional_ ? size_at_opening_ : 0;
    return positional_;
  }
  // Reads nothing but the constant content: safe from several threads.
  FileError ReadAt(uint64_t offset, char* buffer, size_t size, size_t* got) override {
    *got = 0;
    if (read_error_) return read_error_;
    // Clamping before the cast keeps an offset past the end within the content; the count is then
    // 0 with no error, which is how the end of the file shows.
    const size_t from = static_cast<size_t>(std::min<uint64_t>(offset, content_.size()));
    const size_t count = std::min({size, read_size_, content_.size() - from});
    // With 4-byte reads and an error at offset 10, the reads at 0 and 4 succeed and the one at 8
    // fails whole, giving none of its bytes.
    if (error_at_ && error_at_->offset >= from && error_at_->offset < from + count) {
      return error_at_->error;
    }
    *got = count;
    std::memcpy(buffer, content_.data() + from, count);
    return kNoError;
  }

 private:
  // Must stay declared before size_at_opening_, which is initialized from its length: 100 bytes
  // with 30 gained give 70, and a gain above the length gives 0.
  const std::string content_;
  size_t position_ = 0;
  const size_t read_size_;
  const bool positional_;
  const size_t size_at_opening_;
  const FileError read_error_;
  const std::optional<VirtualDisk::ReadErrorAt> error_at_;
  const FileError close_error_;
  const std::vector<size_t> waits_at_;
  // Refers to the disk's own on_wait, so the disk must outlive the file, and a callback assigned
  // after opening still takes effect.
  const std::function<void()>& on_wait_;
  WaitNotice* wait_notice_ = nullptr;
};

struct VirtualNewFile : NewFile {
  VirtualNewFile(std::string p, std::string c) : path(std::move(p)), content(std::move(c)) {}
  std::string path;
  std::string content;
};

// The value kept for `path`, or the type's empty one.
template <typename Value>
Value Lookup(const std::map<std::string, Value>& values, const std::string& path) {
  const auto it = values.find(path);
  return it == values.end() ? Value() : it->second;
}

}  // namespace

FileError VirtualDisk::Open(const std::string& path, std::unique_ptr<ReadFile>* file) {
  // Recorded before any check, so failed attempts are listed too.
  opened.push_back(path);
  if (FileError error = Lookup(open_errors, path)) return error;
  const auto it = files.find(path);
  if (it == files.end()) return kFileNotFound;
  const auto error_at = read_errors_at.find(path);
  const auto waits = waits_at.find(path);
  *file = std::make_unique<VirtualFile>(
      it->second, read_size, forward_only.count(path) == 0, Lookup(gained_after_opening, path),
      Lookup(read_errors, path),
      error_at == read_errors_at.end() ? std::nullopt : std::make_optional(error_at->second),
      Lookup(close_errors, path), waits == waits_at.end() ? std::vector<size_t>() : waits->second,
      on_wait);
  return kNoError;
}

FileError VirtualDisk::OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) {
  return Open(path, file);
}

bool VirtualDisk::BoardFileExists(const std::string& path) { return files.count(path) != 0; }

FileError VirtualDisk::OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) {
  return Open(path, file);
}

FileError VirtualDisk::WriteNewFile(const std::string& path, std::string_view content,
                                    Stage* failed, std::unique_ptr<NewFile>* written_file) {
  written.push_back(path);
  const auto it = replace_errors.find(path);
  if (it != replace_errors.end()) {
    *failed = it->second.stage;
    return it->second.error;
  }
  *written_file = std::make_unique<VirtualNewFile>(path, std::string(content));
  return kNoError;
}

FileError VirtualDisk::PutInPlace(std::span<NewFile* const> new_files, size_t* failed) {
  for (size_t i = 0; i < new_files.size(); ++i) {
    // The cast is unchecked: each element must come from this disk's WriteNewFile.
    const auto* file = static_cast<const VirtualNewFile*>(new_files[i]);
    if (FileError error = Lookup(place_errors, file->path)) {
      *failed = i;
      return error;
    }
  }
  // Starts only after the first loop has found no error for any path; merging the loops would
  // leave earlier files replaced when a later one fails.
  for (NewFile* each : new_files) {
    const auto* file = static_cast<const VirtualNewFile*>(each);
    files[file->path] = file->content;
    replaced.push_back(file->path);
  }
  return kNoError;
}

}  // namespace moltar::test_support
