// Files on Windows, every failure turned into a board error number
// (os/win32/file_error.h).
//
// Names arrive as UTF-8 and are opened with the wide functions. Windows
// gives some names to devices in every directory and with any ending
// (com1.log, nul.log, CON, PRN, AUX, LPT1): such a name is refused with 5
// before it is opened, since opening a serial or printer port can wait for
// ever or change the port's lines, and the null device would read as an
// empty log. Every file is first opened for its attributes only, which
// reads and writes nothing; its kind (a disk file, not a directory or
// device) and its read-only attribute are checked on that handle, and only
// then is the same file opened again for reading or writing. The read-only
// attribute holds for every user, administrators included.
//
// Reads are overlapped, so that a read that waits (a named pipe whose
// writer is idle, a slow network share) ends as soon as a break arrives: it
// is cancelled and ends with the break's exit code, as on Linux, so the run
// stops at once in the break stop, before any report is touched.
//
// Replacing: an existing target is opened for its attributes, and through
// a symbolic link the file it names is the target (the link stays). That
// file is checked as above and opened for writing (and closed at once,
// without truncating it), since a move would replace a file that the board's
// own tools refuse to touch, so that refusal has to come before any byte is
// written. The content then goes to a temporary file beside the target (its
// name with a suffix, so it is in the same directory and on the same
// volume), which is flushed, given the target's hidden, system and archive
// attributes and moved over the target in one step; any failure removes
// the temporary file and leaves the target as it was. A directory that
// refuses the temporary file fails the run; the target is never written in
// place, where a failure would leave a part of it. A program that holds the
// target open without sharing its deletion (a caller's viewer, most
// programs that read a file) blocks the move while it does: the move is
// tried again for a few seconds before the run fails. The two reports are
// both written before either is moved: the old first file is kept under a
// second link beside it until the second is in place, and moved back when
// the second cannot be. The temporary files and that link are registered
// with the control handler while they exist. The replaced file
// takes the access rights its directory gives new files.
#include "os/win32/disk.h"

#include <memory>
#include <string>
#include <utility>

#include "os/put_in_place.h"
#include "os/reader_threads.h"
#include "os/win32/file_error.h"
#include "os/win32/signals.h"
#include "os/win32/text.h"
#include "run/error_number.h"

namespace moltar {
namespace {

// The most that one ReadFile or WriteFile call is given.
constexpr size_t kChunk = 1u << 30;
// Names tried for the temporary file before giving up.
constexpr unsigned kTemporaryAttempts = 100;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// How long a target that another program holds open is waited for, and the
// pause between two tries: long enough for a caller's viewer to finish
// reading, short enough for a nightly job.
constexpr ULONGLONG kInUseWaitMilliseconds = 5000;
constexpr DWORD kInUseStepMilliseconds = 50;

FileError LastError() { return SystemFailure(GetLastError()); }

// A refusal with 5 that the program makes itself, in its own words.
FileError Refusal(std::string reason, std::string hint = std::string()) {
  FileError error(kAccessDenied);
  error.reason = std::move(reason);
  error.hint = std::move(hint);
  return error;
}

// A handle closed when this goes, unless it has been handed on.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  ~OwnedHandle() { Reset(INVALID_HANDLE_VALUE); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  HANDLE get() const { return handle_; }
  void Reset(HANDLE handle) {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
  }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

void AppendHex(std::wstring* out, DWORD value) {
  constexpr wchar_t kDigits[] = L"0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) out->push_back(kDigits[(value >> shift) & 0xF]);
}

// True where Windows reads `path` as a device's name in any directory.
bool IsDeviceName(const std::wstring& path) {
  using DeviceNameTest = ULONG(WINAPI*)(PCWSTR);
  static const DeviceNameTest test = reinterpret_cast<DeviceNameTest>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlIsDosDeviceName_U")));
  return test != nullptr && test(path.c_str()) != 0;
}

// Opens an existing file with `access` and `flags`, following links; a
// device name is refused with 5 before it is opened.
FileError OpenExisting(const std::wstring& path, DWORD access, DWORD flags, OwnedHandle* out) {
  if (IsDeviceName(path)) {
    return Refusal("a name that Windows gives to a device",
                   "CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 are devices in every "
                   "folder, with any ending; choose another name");
  }
  const HANDLE handle =
      CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  out->Reset(handle);
  return kNoError;
}

// Opens an existing file or directory for its attributes only: this reads
// and writes nothing.
FileError OpenForAttributes(const std::wstring& path, OwnedHandle* out) {
  return OpenExisting(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, out);
}

// Refuses with 5 what is not a disk file, and, when it is to be written,
// one with the read-only attribute. Hands back the file's attributes.
FileError CheckDiskFile(HANDLE handle, bool for_writing, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) != FILE_TYPE_DISK) return Refusal("a device, not a disk file");
  if (GetFileInformationByHandle(handle, &information) == 0) return LastError();
  *attributes = information.dwFileAttributes;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Refusal("a folder, not a file");
  }
  if (for_writing && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Refusal("it has the read-only attribute",
                   "attrib -r clears it; moltar opens a board file for reading and writing, "
                   "as the board does, and replaces a report");
  }
  return kNoError;
}

// The name of the file that `handle` is open on, links resolved.
FileError FinalPath(HANDLE handle, std::wstring* path) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    if (length == 0) return LastError();
    if (length < name.size()) {
      name.resize(length);
      *path = std::move(name);
      return kNoError;
    }
    name.resize(length);
  }
}

// True for the errors that another program's open handle gives while it
// lasts.
bool IsInUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Calls `attempt` until it succeeds, fails with an error that `retry` does
// not accept, or the wait for a file in use is over; the last error number.
template <typename Attempt, typename Retry>
FileError RetryWhileInUse(Attempt attempt, Retry retry) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (attempt()) return kNoError;
    const DWORD error = GetLastError();
    if (!retry(error) || GetTickCount64() - start >= kInUseWaitMilliseconds) {
      return SystemFailure(error);
    }
    Sleep(kInUseStepMilliseconds);
  }
}

// Writes all of `content`; a write that stores nothing fails with 101.
FileError WriteAll(HANDLE handle, std::string_view content) {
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
FileError FlushAndClose(HANDLE handle) {
  FileError error;
  if (FlushFileBuffers(handle) == 0) error = LastError();
  if (CloseHandle(handle) == 0 && !error) error = LastError();
  return error;
}

// The file a report's content belongs in, and what it holds now. For a name
// that does not exist yet the target is the name itself.
struct ReportTarget {
  std::wstring path;
  bool exists = false;
  DWORD attributes = 0;
};

// Finds and checks the target of `name`: an existing one that is not a
// writable disk file fails with 5, also when another program holds it
// without sharing writing for longer than the wait; a missing directory
// with 3. A link whose file is missing fails with 3, as it leads nowhere.
FileError FindReportTarget(const std::wstring& name, ReportTarget* target) {
  OwnedHandle file;
  if (FileError error = OpenForAttributes(name, &file)) {
    if (error.number != kFileNotFound) return error;
    if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return SystemFailure(ERROR_PATH_NOT_FOUND);
    }
    target->path = name;
    return kNoError;
  }
  if (FileError error = CheckDiskFile(file.get(), true, &target->attributes)) return error;
  if (FileError error = FinalPath(file.get(), &target->path)) return error;
  target->exists = true;
  return RetryWhileInUse(
      [&file] {
        const HANDLE writable = ReOpenFile(file.get(), GENERIC_WRITE, kShareAll, 0);
        if (writable == INVALID_HANDLE_VALUE) return false;
        CloseHandle(writable);
        return true;
      },
      IsInUse);
}

// Creates a new temporary file beside `path` and registers it in *slot; the
// name carries the process id and an attempt number, so two runs never
// collide.
FileError CreateTemporary(const std::wstring& path, std::wstring* temporary, HANDLE* out,
                          int* slot) {
  const DWORD process = GetCurrentProcessId();
  for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::wstring name = path + L".~";
    AppendHex(&name, process);
    name += L'-';
    AppendHex(&name, attempt);
    ProcessEndHeld held;
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      FileError failure = SystemFailure(error);
      if (error == ERROR_ACCESS_DENIED) {
        failure.hint =
            "the report is written to a new file in its folder first and then moved over the "
            "old one, so the folder must take new files";
      }
      return failure;
    }
    *slot = RegisterTemporaryFile(name.c_str());
    if (*slot < 0) {
      CloseHandle(handle);
      DeleteFileW(name.c_str());
      return SystemFailure(ERROR_FILENAME_EXCED_RANGE);
    }
    *temporary = std::move(name);
    *out = handle;
    return kNoError;
  }
  return SystemFailure(ERROR_FILE_EXISTS);
}

}  // namespace

OsReadFile::OsReadFile(HANDLE handle)
    : handle_(handle), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  LARGE_INTEGER size;
  if (GetFileType(handle_) == FILE_TYPE_DISK && GetFileSizeEx(handle_, &size) != 0) {
    disk_file_ = true;
    size_ = static_cast<uint64_t>(size.QuadPart);
  }
}

bool OsReadFile::Positional(uint64_t* size) {
  *size = size_;
  return disk_file_;
}

FileError OsReadFile::ReadAt(uint64_t offset, char* buffer, size_t size, size_t* got) {
  *got = 0;
  if (handle_ == INVALID_HANDLE_VALUE || !disk_file_) {
    return SystemFailure(ERROR_INVALID_HANDLE);
  }
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return LastError();
  OwnedHandle done;
  done.Reset(event);
  OVERLAPPED request{};
  request.Offset = static_cast<DWORD>(offset);
  request.OffsetHigh = static_cast<DWORD>(offset >> 32);
  request.hEvent = done.get();
  const DWORD wanted = static_cast<DWORD>(size < kChunk ? size : kChunk);
  if (::ReadFile(handle_, buffer, wanted, nullptr, &request) == 0 &&
      GetLastError() != ERROR_IO_PENDING) {
    return EndOrError(GetLastError());
  }
  DWORD count = 0;
  if (GetOverlappedResult(handle_, &request, &count, TRUE) == 0) return EndOrError(GetLastError());
  *got = count;
  return kNoError;
}

OsReadFile::~OsReadFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  if (done_ != nullptr) CloseHandle(done_);
}

// The end of a file or of a pipe's writer reads as no bytes, a read
// cancelled for a break ends with the break's exit code; every other error
// is the run's failure.
FileError OsReadFile::EndOrError(DWORD error) {
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return kNoError;
  if (error == ERROR_OPERATION_ABORTED && BreakRequested()) return kBreakExitCode;
  return SystemFailure(error);
}

FileError OsReadFile::Read(char* buffer, size_t size, size_t* got) {
  *got = 0;
  if (handle_ == INVALID_HANDLE_VALUE) return SystemFailure(ERROR_INVALID_HANDLE);
  if (done_ == nullptr) return SystemFailure(ERROR_NOT_ENOUGH_MEMORY);
  if (BreakRequested()) return kBreakExitCode;
  OVERLAPPED request{};
  request.Offset = static_cast<DWORD>(position_);
  request.OffsetHigh = static_cast<DWORD>(position_ >> 32);
  request.hEvent = done_;
  const DWORD wanted = static_cast<DWORD>(size < kChunk ? size : kChunk);
  if (::ReadFile(handle_, buffer, wanted, nullptr, &request) == 0) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return EndOrError(error);
    if (wait_notice_ != nullptr) wait_notice_->BeforeWait();
    const HANDLE waits[2] = {done_, BreakEvent()};
    const DWORD woke = WaitForMultipleObjects(waits[1] != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0) {
      const DWORD wait_error = woke == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
      CancelIoEx(handle_, &request);
      DWORD ignored = 0;
      GetOverlappedResult(handle_, &request, &ignored, TRUE);
      return wait_error != ERROR_SUCCESS ? SystemFailure(wait_error) : FileError(kBreakExitCode);
    }
  }
  DWORD count = 0;
  if (GetOverlappedResult(handle_, &request, &count, TRUE) == 0) return EndOrError(GetLastError());
  position_ += count;
  *got = count;
  return kNoError;
}

FileError OsReadFile::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return kNoError;
  const BOOL closed = CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  return closed != 0 ? FileError() : LastError();
}

FileError OsDisk::OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) {
  OwnedHandle probe;
  if (FileError error = OpenForAttributes(WideFromUtf8(path), &probe)) return error;
  DWORD attributes = 0;
  if (FileError error = CheckDiskFile(probe.get(), true, &attributes)) return error;
  const HANDLE handle =
      ReOpenFile(probe.get(), GENERIC_READ | GENERIC_WRITE, kShareAll, FILE_FLAG_OVERLAPPED);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  *file = std::make_unique<OsReadFile>(handle);
  return kNoError;
}

bool OsDisk::BoardFileExists(const std::string& path) {
  return GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A named pipe is opened at once for reading, as an attributes-only open
// would take the pipe's one waiting instance.
FileError OsDisk::OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) {
  OwnedHandle handle;
  if (FileError error = OpenExisting(WideFromUtf8(path), GENERIC_READ,
                                     FILE_FLAG_OVERLAPPED | FILE_FLAG_SEQUENTIAL_SCAN, &handle)) {
    return error;
  }
  if (GetFileType(handle.get()) != FILE_TYPE_PIPE) {
    DWORD attributes = 0;
    if (FileError error = CheckDiskFile(handle.get(), false, &attributes)) return error;
  }
  *file = std::make_unique<OsReadFile>(handle.Release());
  return kNoError;
}

Disk::ReaderThreads OsDisk::LogReaderThreads() { return ReaderThreadsOfThisProcess(); }

void OsDisk::RunReaders(const Jobs& jobs) {
  if (!RunReaderThreads(jobs)) Disk::RunReaders(jobs);
}

namespace {

// The calls NewFileBeside, KeptAside and PutAllInPlace make (os/put_in_place.h).
struct OsCalls {
  using Name = std::wstring;
  using Held = ProcessEndHeld;
  // A target that another program holds without sharing its deletion gets
  // no second link: that link could not be removed again while it is held,
  // and the move over the target fails meanwhile anyway.
  static bool Link(const Name& target, const Name& aside) {
    const HANDLE probe = CreateFileW(target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    return CreateHardLinkW(aside.c_str(), target.c_str(), nullptr) != 0;
  }
  static bool LastErrorIsTaken() {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
  }
  static Name NameBeside(const Name& target, unsigned attempt) {
    std::wstring name = target + L".~";
    AppendHex(&name, GetCurrentProcessId());
    name += L"-old-";
    AppendHex(&name, attempt);
    return name;
  }
  static void Remove(const Name& name) { DeleteFileW(name.c_str()); }
  static void MoveOver(const Name& from, const Name& to) {
    MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  static constexpr auto& Register = RegisterTemporaryFile;
  static constexpr auto& Change = ChangeTemporaryFile;
  static constexpr auto& Clear = ClearTemporaryFile;
  static FileError NoSlot() { return SystemFailure(ERROR_FILENAME_EXCED_RANGE); }
};

using OsNewFile = NewFileBeside<OsCalls>;

}  // namespace

FileError OsDisk::WriteNewFile(const std::string& path, std::string_view content, Stage* failed,
                               std::unique_ptr<NewFile>* written) {
  *failed = Stage::kCreate;
  ReportTarget target;
  if (FileError error = FindReportTarget(WideFromUtf8(path), &target)) return error;

  std::wstring temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  int slot = -1;
  if (FileError error = CreateTemporary(target.path, &temporary, &handle, &slot)) return error;
  auto file = std::make_unique<OsNewFile>(slot, std::move(temporary), target.path, target.exists);

  *failed = Stage::kWrite;
  if (FileError error = WriteAll(handle, content)) {
    CloseHandle(handle);
    return error;
  }
  *failed = Stage::kClose;
  if (FileError error = FlushAndClose(handle)) return error;
  if (target.exists && (target.attributes & kKeptAttributes) != 0) {
    // Best effort: a file without them is still the report.
    SetFileAttributesW(file->temporary.c_str(), target.attributes & kKeptAttributes);
  }
  *written = std::move(file);
  return kNoError;
}

FileError OsDisk::PutInPlace(std::span<NewFile* const> files, size_t* failed) {
  return PutAllInPlace<OsCalls>(files, failed, [](OsNewFile& file, const auto& placed) {
    // A target held open refuses the move with "access denied" or a
    // sharing violation; its own rights were checked before it was
    // written.
    return RetryWhileInUse(
        [&] {
          ProcessEndHeld held;
          if (MoveFileExW(file.temporary.c_str(), file.target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
            return false;
          }
          placed();
          return true;
        },
        [](DWORD code) { return code == ERROR_ACCESS_DENIED || IsInUse(code); });
  });
}

}  // namespace moltar
