# Cross-compiles moltar for 64-bit Windows with Debian's MinGW-w64 toolchain
# (package g++-mingw-w64-x86-64):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DMOLTAR_TESTS=OFF
#   cmake --build build-win
#
# leaves build-win/moltar.exe, linked statically so that it needs no DLL
# beside it. The test suite needs GoogleTest for the target, which Debian
# does not ship for MinGW; tests/windows/compare_wine.sh checks the Windows
# build under Wine instead.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MOLTAR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MOLTAR_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${MOLTAR_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${MOLTAR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MOLTAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")


# GoogleTest is not there for the target: the suite is built by the Linux
# build only. An explicit -DMOLTAR_TESTS=ON still wins.
set(MOLTAR_TESTS OFF CACHE BOOL "Build the test suite")
