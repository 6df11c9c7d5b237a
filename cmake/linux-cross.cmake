# What the Linux cross builds share, included by each of their toolchain
# files (cmake/aarch64-linux-gnu.cmake and its neighbours) after they name
# the target: the GNU triplet in cross_triplet, the processor in
# CMAKE_SYSTEM_PROCESSOR and qemu-user's program for it in cross_qemu, with
# the options that pick the processor it emulates in cross_qemu_options.
# A toolchain whose program is linked statically for a Debian architecture
# other than its compiler's also sets cross_static, cross_deb_architecture
# and, for the test of the processor the program needs (arm.isa),
# cross_isa_attributes.
#
# The compilers are Debian's cross compilers (g++-TRIPLET), which find the
# target's C library under /usr/TRIPLET. Programs built for the target run
# under qemu-user (package qemu-user) with that same root for their dynamic
# loader, so ctest runs the tests and tests/ runs the target's moltar through
# CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(cross_qemu_program ${cross_qemu})
if(cross_qemu_program)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_qemu_program} ${cross_qemu_options}
                                    -L /usr/${cross_triplet})
endif()

# What the project's CMakeLists reads of the target (cache entries, so that
# they outlive the toolchain file's scope).
set(MOLTAR_STATIC_PROGRAM ${cross_static} CACHE INTERNAL "the program is linked statically")
set(MOLTAR_DEB_ARCHITECTURE "${cross_deb_architecture}" CACHE INTERNAL "the package's architecture")
set(MOLTAR_ISA_ATTRIBUTES "${cross_isa_attributes}" CACHE INTERNAL "readelf -A lines the program must show")
