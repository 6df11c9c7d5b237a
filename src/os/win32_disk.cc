// Files on Windows, every failure turned into a board error number.
//
// The Windows error codes grew out of the DOS ones that the board's tools
// report, so most map straight across: the device failures 19 to 31 are
// DOS's critical errors 0 to 12, reported as 150 plus that number. Windows
// tells a missing directory (3) from a missing file (2) by itself.
//
// Replacing: an existing target is first checked for the read-only attribute
// and opened for writing (and closed at once, without truncating it), since
// a move would replace a file that the board's own tools refuse to touch, so
// that refusal has to come before any byte is written. The content then goes
// to a temporary file beside the target (its name with a suffix, so it is in
// the same directory and on the same volume), which is flushed, given the
// target's hidden, system and archive attributes and moved over the target
// in one step; any failure removes the temporary file and leaves the target
// as it was. The temporary file is registered with the control handler
// while it exists. The replaced file takes the access rights its directory
// gives new files.
#include "os/win32_disk.h"

#include "os/win32_break.h"
#include "run/error_number.h"

namespace moltar {
namespace {

// The most that one ReadFile or WriteFile call is given.
constexpr size_t kChunk = 1u << 30;
// Names tried for the temporary file before giving up.
constexpr unsigned kTemporaryAttempts = 100;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Not in every SDK's headers.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

int LastError() { return Win32BoardErrorNumber(GetLastError()); }

void AppendHex(std::string* out, DWORD value) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) out->push_back(kDigits[(value >> shift) & 0xF]);
}

// Opens an existing file and refuses anything but a disk file with 5.
int OpenExisting(const std::string& path, DWORD access, DWORD flags, HANDLE* out) {
  const HANDLE handle = CreateFileA(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return kAccessDenied;
  }
  *out = handle;
  return kNoError;
}

// Refuses an existing target that the process may not write: read-only, a
// directory, a device, or one whose access rights or sharing forbid it.
int CheckWritable(const std::string& path, DWORD attributes) {
  if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return kAccessDenied;
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (int error = OpenExisting(path, GENERIC_WRITE, 0, &handle)) return error;
  CloseHandle(handle);
  return kNoError;
}

// Writes all of `content`; a write that stores nothing fails with 101.
int WriteAll(HANDLE handle, std::string_view content) {
  while (!content.empty()) {
    const DWORD size = static_cast<DWORD>(content.size() < kChunk ? content.size() : kChunk);
    DWORD written = 0;
    if (::WriteFile(handle, content.data(), size, &written, nullptr) == 0) return LastError();
    if (written == 0) return kDiskWriteError;
    content.remove_prefix(written);
  }
  return kNoError;
}

// Flushes and closes `handle`, which is closed afterwards whatever the result.
int FlushAndClose(HANDLE handle) {
  int error = kNoError;
  if (FlushFileBuffers(handle) == 0) error = LastError();
  if (CloseHandle(handle) == 0 && error == kNoError) error = LastError();
  return error;
}

// The fallback when the directory refuses a new file but the target itself
// is writable: writes the target in place, as the board's own tools always
// did. Here a failure can leave a part of the content behind.
int ReplaceInPlace(const std::string& path, std::string_view content, Disk::Stage* failed) {
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  *failed = Disk::Stage::kWrite;
  if (int error = WriteAll(handle, content)) {
    CloseHandle(handle);
    return error;
  }
  *failed = Disk::Stage::kClose;
  return FlushAndClose(handle);
}

// Creates a new temporary file beside `path` and registers it; the name
// carries the process id and an attempt number, so two runs never collide.
int CreateTemporary(const std::string& path, std::string* temporary, HANDLE* out) {
  const DWORD process = GetCurrentProcessId();
  for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string name = path + ".~";
    AppendHex(&name, process);
    name += '-';
    AppendHex(&name, attempt);
    ConsoleEndHeld held;
    const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return Win32BoardErrorNumber(error);
    }
    if (!RegisterTemporaryFile(name.c_str())) {
      CloseHandle(handle);
      DeleteFileA(name.c_str());
      return Win32BoardErrorNumber(ERROR_FILENAME_EXCED_RANGE);
    }
    *temporary = name;
    *out = handle;
    return kNoError;
  }
  return Win32BoardErrorNumber(ERROR_FILE_EXISTS);
}

}  // namespace

int Win32BoardErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return kNoError;
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kAccessDenied;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kErrorDiskQuotaExceeded:
      return kDiskWriteError;
    default:
      if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) {
        return kWriteProtected + static_cast<int>(error - ERROR_WRITE_PROTECT);
      }
      return kGeneralFailure;
  }
}

Win32ReadFile::~Win32ReadFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

int Win32ReadFile::Read(char* buffer, size_t size, size_t* got) {
  *got = 0;
  if (handle_ == INVALID_HANDLE_VALUE) return Win32BoardErrorNumber(ERROR_INVALID_HANDLE);
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(size < kChunk ? size : kChunk);
  if (::ReadFile(handle_, buffer, wanted, &count, nullptr) == 0) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return kNoError;
    return Win32BoardErrorNumber(error);
  }
  *got = count;
  return kNoError;
}

int Win32ReadFile::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return kNoError;
  const BOOL closed = CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  return closed != 0 ? kNoError : LastError();
}

int Win32Disk::OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (int error = OpenExisting(path, GENERIC_READ | GENERIC_WRITE, 0, &handle)) return error;
  *file = std::make_unique<Win32ReadFile>(handle);
  return kNoError;
}

int Win32Disk::OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) {
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  *file = std::make_unique<Win32ReadFile>(handle);
  return kNoError;
}

int Win32Disk::ReplaceFile(const std::string& path, std::string_view content, Stage* failed) {
  *failed = Stage::kCreate;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return Win32BoardErrorNumber(error);
  } else if (int error = CheckWritable(path, attributes)) {
    return error;
  }

  std::string temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  int error = CreateTemporary(path, &temporary, &handle);
  if (error == kAccessDenied && exists) return ReplaceInPlace(path, content, failed);
  if (error != kNoError) return error;

  *failed = Stage::kWrite;
  error = WriteAll(handle, content);
  if (error == kNoError) {
    *failed = Stage::kClose;
    error = FlushAndClose(handle);
    if (error == kNoError && exists && (attributes & kKeptAttributes) != 0) {
      // Best effort: a file without them is still the report.
      SetFileAttributesA(temporary.c_str(), attributes & kKeptAttributes);
    }
    if (error == kNoError && MoveFileExA(temporary.c_str(), path.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
      error = LastError();
    }
  } else {
    CloseHandle(handle);
  }

  ConsoleEndHeld held;
  if (error != kNoError) DeleteFileA(temporary.c_str());
  ClearTemporaryFile();
  return error;
}

}  // namespace moltar
