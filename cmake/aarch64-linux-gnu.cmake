# Cross-compiles moltar for 64-bit ARM (a Raspberry Pi 3, 4 or 5 running a
# 64-bit system), with Debian's cross compiler (package
# g++-aarch64-linux-gnu); the tests run under qemu-user (package qemu-user):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   cmake --build build-arm64 -j4 && ctest --test-dir build-arm64 -j4
#   (cd build-arm64 && cpack -G DEB)     # moltar_1.6.0_arm64.deb
set(cross_triplet aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
