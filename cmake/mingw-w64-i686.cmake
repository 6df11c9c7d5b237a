# Cross-compiles moltar for 32-bit Windows, the Windows whose DOS subsystem
# runs a DOS board natively, with Debian's MinGW-w64 toolchain (package
# g++-mingw-w64-i686):
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#         -DMOLTAR_TESTS=OFF
#   cmake --build build-win32
#
# leaves build-win32/moltar.exe, linked statically (cmake/mingw-w64.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_prefix i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
