# Cross-compiles moltar for 32-bit Windows, the Windows whose DOS subsystem
# runs a DOS board natively, with Debian's MinGW-w64 toolchain (package
# g++-mingw-w64-i686):
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#   cmake --build build-win32
#
# leaves build-win32/moltar.exe, linked statically (cmake/mingw-w64.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
# SSE2 for every double: the x87 unit's 80-bit registers would round a
# number's digits once too few times (value * 10 + digit kept wide), so
# a long number would read differently from every other build. It also
# gives the SSE2 scan kernel. So the program needs a processor with SSE2
# (a Pentium 4 or later), as Windows itself does from Windows 8 on.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(mingw_prefix i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
