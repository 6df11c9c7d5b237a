# What the Windows cross builds share, included by their toolchain files
# (cmake/mingw-w64-x86_64.cmake, cmake/mingw-w64-i686.cmake) after they name
# the target: the compilers' prefix in mingw_prefix.
#
# The program is linked statically, so that moltar.exe needs no DLL beside
# it. The test suite is built for Linux targets only, so a Windows build
# leaves it out (BUILD_TESTING is off); tests/windows/compare_wine.sh checks
# the Windows program under Wine against the Linux build.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${mingw_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

