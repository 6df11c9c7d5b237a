// The disk on Windows files.
//
// Every failure comes back as the board's error number, mapped from the
// Windows error code by Win32BoardErrorNumber. Names are taken as the bytes
// of the command line, in the process's ANSI code page, and Windows finds a
// file whatever the case of its name, so RENEGADE.DAT is found as
// renegade.dat without a search. The board's file is opened for reading and
// writing, sharing everything, as the board software itself opens it, but
// never written; anything but a disk file at its name is refused with 5. A
// report is replaced safely: the new content goes to a temporary file beside
// the target, which is then moved over it, so the target holds its old bytes
// or all of the new ones, and the temporary file is removed on every failure
// and when the console goes away.
#ifndef MOLTAR_OS_WIN32_DISK_H_
#define MOLTAR_OS_WIN32_DISK_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "os/win32_api.h"
#include "run/disk.h"

namespace moltar {

// The board's error number for the Windows error code `error`: not found 2;
// path not found 3 (also a bad drive, network path or name); no free handle
// 4; access denied 5 (also a sharing or lock violation); a full disk or
// quota 101; the device failures from write-protected (19) to general
// failure (31) as 150 to 162, in the same order. Every other code is a
// general failure (162); 0 is 0.
int Win32BoardErrorNumber(DWORD error);

// An open file handle, closed at the latest by the destructor.
class Win32ReadFile : public ReadFile {
 public:
  explicit Win32ReadFile(HANDLE handle) : handle_(handle) {}
  ~Win32ReadFile() override;
  Win32ReadFile(const Win32ReadFile&) = delete;
  Win32ReadFile& operator=(const Win32ReadFile&) = delete;

  // The end of a file, or of a pipe whose writer has gone, reads as 0 bytes.
  int Read(char* buffer, size_t size, size_t* got) override;
  int Close() override;

 private:
  HANDLE handle_;
};

class Win32Disk : public Disk {
 public:
  // Refuses a directory or device with 5.
  int OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) override;

  // Refuses a directory with 5; shares the log with a board still writing it.
  int OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) override;

  // An existing target that is read-only, a directory or a device, or that
  // cannot be opened for writing, fails with 5 before anything is written; a
  // missing directory with 3; a full disk with 101, the target untouched. A
  // replaced file keeps its hidden, system and archive attributes. When the
  // directory refuses a new file but the target is writable, the target is
  // written in place, and then a failure can leave a part of it.
  int ReplaceFile(const std::string& path, std::string_view content, Stage* failed) override;
};

}  // namespace moltar

#endif  // MOLTAR_OS_WIN32_DISK_H_
