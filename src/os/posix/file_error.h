// Operating-system errors as the board's error numbers.
//
// Batch files test the program's exit code, so a failed file operation must
// end with the number the board's own tools give for the same cause, whatever
// the operating system calls it. The mapping is pure: the caller looks at the
// file system once (does the named file's directory exist?) and hands the
// answer in, because Linux reports a missing file and a missing directory
// with the same error.
#ifndef MOLTAR_OS_POSIX_FILE_ERROR_H_
#define MOLTAR_OS_POSIX_FILE_ERROR_H_

#include "run/disk.h"

namespace moltar {

// The board's error number for the errno value `os_error`. `directory_exists`
// tells, for ENOENT only, whether the directory part of the name exists: a
// missing file is 2, a missing directory 3. Every errno without a closer
// match is a general failure (162); 0 is 0.
int BoardErrorNumber(int os_error, bool directory_exists);

// The same number with the system's words for `os_error` (strerror) as its
// reason.
FileError SystemFailure(int os_error, bool directory_exists);

}  // namespace moltar

#endif  // MOLTAR_OS_POSIX_FILE_ERROR_H_
