# Cross-compiles moltar for 32-bit ARM with hardware floating point (Raspberry
# Pi OS 32-bit), with Debian's cross compiler (package
# g++-arm-linux-gnueabihf); the tests run under qemu-user (package qemu-user):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
#   cmake --build build-armhf -j4 && ctest --test-dir build-armhf -j4
#   (cd build-armhf && cpack -G DEB)     # moltar_1.6.0_armhf.deb
set(cross_triplet arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(cross_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
