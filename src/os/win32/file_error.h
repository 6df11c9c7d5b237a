// Windows errors as the board's error numbers.
//
// The Windows error codes grew out of the DOS ones that the program's error
// numbers are made of, so most map straight across: the device failures 19 to 31 are
// DOS's critical errors 0 to 12, reported as 150 plus that number. Windows
// tells a missing directory (3) from a missing file (2) by itself.
#ifndef MOLTAR_OS_WIN32_FILE_ERROR_H_
#define MOLTAR_OS_WIN32_FILE_ERROR_H_

#include "os/win32/api.h"
#include "run/disk.h"

namespace moltar {

// The board's error number for the Windows error code `error`: not found 2;
// path not found 3 (also a bad drive, network path, name or device type);
// no free handle
// 4; access denied 5 (also a sharing or lock violation); a full disk or
// quota 101; the device failures from write-protected (19) to general
// failure (31) as 150 to 162, in the same order. Every other code is a
// general failure (162); 0 is 0.
int BoardErrorNumber(DWORD error);

// The board's number for the Windows error `code`, with Windows' own words.
FileError SystemFailure(DWORD code);

}  // namespace moltar

#endif  // MOLTAR_OS_WIN32_FILE_ERROR_H_
