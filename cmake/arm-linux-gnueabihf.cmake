# Cross-compiles moltar for 32-bit ARM from ARMv6 with VFP on, the armhf
# package: Raspberry Pi OS 32-bit on a Pi Zero, Zero W or Pi 1 (ARM1176),
# and every later Pi and other 32-bit ARM machine. The tests run under
# qemu-user on an ARM1176 (package qemu-user):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
#   cmake --build build-armhf -j4 && ctest --test-dir build-armhf -j4
#   (cd build-armhf && cpack -G DEB)     # moltar_1.6.0_armhf.deb
#
# Debian's armhf C and C++ libraries are built for ARMv7 with Thumb-2, and
# so is its armhf compiler's start-up code: linked against them, statically
# or not, the program dies of SIGILL on an ARMv6 processor. Debian's armel
# libraries are built for ARMv5TE, which ARMv6 runs. So the program is built
# with the armel compiler (package g++-arm-linux-gnueabi) for ARMv6 with VFP
# instructions (-march=armv6+fp) under the armel calling convention
# (-mfloat-abi=softfp, which passes floating-point values in integer
# registers, as those libraries expect), and linked statically: it needs no
# library of the machine, so the machine's own calling convention (armhf's
# hard-float) does not matter to it. The test arm.isa reads the program's
# build attributes (readelf -A) and fails when anything in it needs more
# than ARMv6 with VFPv2.
set(cross_triplet arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv6l)
set(cross_qemu qemu-arm)
set(cross_qemu_options -cpu arm1176)
set(cross_static ON)
set(cross_deb_architecture armhf)
set(cross_isa_attributes "Tag_CPU_arch: v6" "Tag_FP_arch: VFPv2")
set(CMAKE_C_FLAGS_INIT "-march=armv6+fp -mfloat-abi=softfp -marm")
set(CMAKE_CXX_FLAGS_INIT "-march=armv6+fp -mfloat-abi=softfp -marm")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
