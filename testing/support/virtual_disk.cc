#include "support/virtual_disk.h"

#include <algorithm>
#include <cstring>

#include "run/error_number.h"

namespace moltar {
namespace {

class VirtualFile : public ReadFile {
 public:
  VirtualFile(std::string content, size_t read_size, FileError read_error, FileError close_error,
              std::vector<size_t> waits_at, const std::function<void()>& on_wait)
      : content_(std::move(content)),
        read_size_(read_size),
        read_error_(read_error),
        close_error_(close_error),
        waits_at_(std::move(waits_at)),
        on_wait_(on_wait) {}

  FileError Read(char* buffer, size_t size, size_t* got) override {
    if (read_error_) return read_error_;
    if (std::find(waits_at_.begin(), waits_at_.end(), position_) != waits_at_.end()) {
      if (wait_notice_ != nullptr) wait_notice_->BeforeWait();
      on_wait_();
    }
    *got = std::min({size, read_size_, content_.size() - position_});
    std::memcpy(buffer, content_.data() + position_, *got);
    position_ += *got;
    return kNoError;
  }
  FileError Close() override { return close_error_; }
  void SetWaitNotice(WaitNotice* notice) override { wait_notice_ = notice; }

 private:
  std::string content_;
  size_t position_ = 0;
  size_t read_size_;
  FileError read_error_;
  FileError close_error_;
  std::vector<size_t> waits_at_;
  const std::function<void()>& on_wait_;
  WaitNotice* wait_notice_ = nullptr;
};

struct VirtualNewFile : NewFile {
  VirtualNewFile(std::string p, std::string c) : path(std::move(p)), content(std::move(c)) {}
  std::string path;
  std::string content;
};

FileError Lookup(const std::map<std::string, FileError>& errors, const std::string& path) {
  const auto it = errors.find(path);
  return it == errors.end() ? FileError() : it->second;
}

}  // namespace

FileError VirtualDisk::Open(const std::string& path, std::unique_ptr<ReadFile>* file) {
  opened.push_back(path);
  if (FileError error = Lookup(open_errors, path)) return error;
  const auto it = files.find(path);
  if (it == files.end()) return kFileNotFound;
  const auto waits = waits_at.find(path);
  *file = std::make_unique<VirtualFile>(
      it->second, read_size, Lookup(read_errors, path), Lookup(close_errors, path),
      waits == waits_at.end() ? std::vector<size_t>() : waits->second, on_wait);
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
    const auto* file = static_cast<const VirtualNewFile*>(new_files[i]);
    if (FileError error = Lookup(place_errors, file->path)) {
      *failed = i;
      return error;
    }
  }
  for (NewFile* each : new_files) {
    const auto* file = static_cast<const VirtualNewFile*>(each);
    files[file->path] = file->content;
    replaced.push_back(file->path);
  }
  return kNoError;
}

}  // namespace moltar
