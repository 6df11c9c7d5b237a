// A stand-in for the programs that keep a board's files open while moltar
// runs, for the Windows tests under Wine.
//
//   hold_file FILE MILLISECONDS        opens FILE as a caller's viewer does
//                                      (sharing reading and writing, not
//                                      deletion), holds it, then closes it
//   hold_file --pipe NAME MILLISECONDS serves the named pipe \\.\pipe\NAME
//                                      to one reader and sends it nothing
//
// Each prints "ready" on a line of its own once the file is held or the
// reader connected (the pipe: once it listens), so that a test can start
// the run at the right moment, and ends with 0, or 1 if it could not start.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

void Ready() {
  std::puts("ready");
  std::fflush(stdout);
}

int HoldFile(const wchar_t* path, DWORD milliseconds) {
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open the file: error %lu\n", GetLastError());
    return 1;
  }
  Ready();
  Sleep(milliseconds);
  CloseHandle(file);
  return 0;
}

int ServePipe(const wchar_t* name, DWORD milliseconds) {
  std::wstring path = L"\\\\.\\pipe\\";
  path += name;
  const HANDLE pipe = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                       4096, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot make the pipe: error %lu\n", GetLastError());
    return 1;
  }
  Ready();
  ConnectNamedPipe(pipe, nullptr);
  Sleep(milliseconds);
  CloseHandle(pipe);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3) return HoldFile(argv[1], static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  if (argc == 4 && std::wcscmp(argv[1], L"--pipe") == 0) {
    return ServePipe(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
  }
  std::fputs("usage: hold_file FILE MILLISECONDS | hold_file --pipe NAME MILLISECONDS\n", stderr);
  return 2;
}
