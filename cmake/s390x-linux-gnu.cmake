# Cross-compiles moltar for IBM Z, a big-endian machine, with Debian's cross
# compiler (package g++-s390x-linux-gnu); the tests run under qemu-user
# (package qemu-user):
#
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
#   cmake --build build-s390x -j4 && ctest --test-dir build-s390x -j4
#   (cd build-s390x && cpack -G DEB)     # moltar_1.6.0_s390x.deb
set(cross_triplet s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
