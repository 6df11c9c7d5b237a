/*
 * Turns a Windows error code into a board error number and, for a full report, adds the system's
 * message as UTF-8. SystemFailure gets its number from BoardErrorNumber, which is a pure lookup,
 * so a missing message never costs the number.
 */
#include "os/win32/file_error.h"

#include <string>
#include <string_view>
#include <utility>

#include "os/win32/text.h"
#include "run/error_number.h"

namespace moltar {
namespace {

// Not in every SDK's headers.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

}  // namespace

int BoardErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return kNoError;
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_DEV_TYPE:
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
      // This relies on both number ranges running in the same order: ERROR_NOT_READY (21) gives
      // 150 + (21 - 19) = 152.
      if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) {
        return kWriteProtected + static_cast<int>(error - ERROR_WRITE_PROTECT);
      }
      return kGeneralFailure;
  }
}

FileError SystemFailure(DWORD code) {
  FileError error(BoardErrorNumber(code));
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER Windows stores a pointer to its own buffer through the cast argument.
  // IGNORE_INSERTS is needed because no arguments are passed for placeholders such as %1.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length > 0 && text != nullptr) {
    std::string reason = Utf8FromWide(std::wstring_view(text, length));
    // System messages usually end in a full stop and a line break; any mix of these is stripped,
    // so the reason can be set within a line.
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                               reason.back() == ' ' || reason.back() == '.')) {
      reason.pop_back();
    }
    error.reason = std::move(reason);
  }
  // The buffer comes from LocalAlloc and is freed only now, after its text has been converted into
  // a string.
  if (text != nullptr) LocalFree(text);
  return error;
}

}  // namespace moltar
