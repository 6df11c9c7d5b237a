// The mapping follows the board's table: not found 2, path not found 3, no
// handle 4, access denied 5 (which on this system also covers a directory
// where a file is expected and an immutable file), write failure 101 for a
// full disk or quota, and device failures from 150: a read-only file system
// is the write-protected disk (150), everything else the general failure
// (162).
#include "os/posix/file_error.h"

#include <cerrno>
#include <cstring>

#include "run/error_number.h"

namespace moltar {

int BoardErrorNumber(int os_error, bool directory_exists) {
  switch (os_error) {
    case 0:
      return kNoError;
    case ENOENT:
      return directory_exists ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    case EROFS:
      return kWriteProtected;
    default:
      return kGeneralFailure;
  }
}

FileError SystemFailure(int os_error, bool directory_exists) {
  FileError error(BoardErrorNumber(os_error, directory_exists));
  if (os_error != 0) error.reason = std::strerror(os_error);
  return error;
}

}  // namespace moltar
