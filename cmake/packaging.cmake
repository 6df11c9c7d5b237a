# The install and the packages, included by CMakeLists.txt after the
# program's targets: `cmake --install DIR`, and `cpack` in DIR, which makes
# a zip for a Windows target and a Debian package for an ELF Linux one, with
# the manual page, the changelog and the copyright file as Debian's policy
# wants them and the lintian overrides. With the test suite, the checks of
# the manual page and of the package (cmake/man_test.cmake,
# cmake/deb_test.cmake).
#
# The kind of package follows the target: its system and the format of its
# programs, never the host's.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(MOLTAR_PACKAGE_KIND zip)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  set(MOLTAR_PACKAGE_KIND deb)
else()
  set(MOLTAR_PACKAGE_KIND none)
  message(STATUS "No package for ${CMAKE_SYSTEM_NAME}: `cmake --install` only")
endif()

# The user's README (docs/README-user.md) goes with the program in place of
# the source tree's, which is about building it.
include(GNUInstallDirs)
# Directories made by the install and the package are 0755 whatever the
# umask of the user who builds them, so that every user reaches the program
# and its manual page (with cmake/install_directories.cmake, below).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PACKAGE_CONTACT "moltar maintainers <maintainers@users.noreply.c-seed-2e7a35b4.example>")
if(MOLTAR_PACKAGE_KIND STREQUAL "zip")
  # A folder to unpack anywhere: the program, its manual (made from the
  # manual page, cmake/windows_manual.cmake) and its notes side by side.
  set(windows_manual ${CMAKE_BINARY_DIR}/windows_manual)
  file(MAKE_DIRECTORY ${windows_manual})
  add_custom_command(
    OUTPUT ${windows_manual}/moltar-manual.html ${windows_manual}/moltar-manual.txt
    COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/man/moltar.1
            -DOUTPUT_DIR=${windows_manual} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows_manual.cmake
    DEPENDS man/moltar.1 cmake/windows_manual.cmake
    COMMENT "Making the manual in HTML and plain text"
    VERBATIM)
  add_custom_target(windows_manual ALL DEPENDS ${windows_manual}/moltar-manual.html)
  install(TARGETS moltar RUNTIME DESTINATION .)
  install(FILES ${windows_manual}/moltar-manual.html ${windows_manual}/moltar-manual.txt
          DESTINATION .)
  install(FILES docs/README-user.md DESTINATION . RENAME README.md)
  install(FILES CHANGELOG.md LICENSE DESTINATION .)
else()
  # The manual page and the changelog compressed, and the licence as a
  # copyright file, as Debian's policy wants them (cmake/package_docs.cmake).
  set(package_docs ${CMAKE_BINARY_DIR}/package_docs)
  add_custom_command(
    OUTPUT ${package_docs}/moltar.1.gz ${package_docs}/changelog.gz ${package_docs}/copyright
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DOUTPUT_DIR=${package_docs}
            "-DMAINTAINER=${CPACK_PACKAGE_CONTACT}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_docs.cmake
    DEPENDS man/moltar.1 CHANGELOG.md LICENSE cmake/package_docs.cmake
    COMMENT "Compressing the manual page and the changelog, writing the copyright file"
    VERBATIM)
  add_custom_target(package_docs ALL DEPENDS ${package_docs}/moltar.1.gz)
  set(install_directories ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
                          ${CMAKE_INSTALL_DOCDIR})
  install(CODE "set(install_directories \"${install_directories}\")
                set(install_directories_step note)")
  install(SCRIPT cmake/install_directories.cmake)
  install(TARGETS moltar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compilers' names and versions (.comment) are of no use in the
  # installed program; the strip of `cmake --install --strip` and of CPack
  # keeps them, Debian's removes them.
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/moltar\")")
  install(FILES ${package_docs}/moltar.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${package_docs}/changelog.gz ${package_docs}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES docs/README-user.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.md)
  install(CODE "set(install_directories_step open)")
  install(SCRIPT cmake/install_directories.cmake)
endif()

set(CPACK_PACKAGE_NAME moltar)
set(CPACK_PACKAGE_VENDOR "moltar maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "transfer statistics screens for a bulletin-board system")
set(CPACK_PACKAGE_DESCRIPTION
    "moltar reads a Renegade board's file-transfer log, counts the uploads and
downloads of the Z-modem, X/Y-modem(G) and HS Link protocols, and writes a
box-drawn table of transfers, megabytes and transfer rates into two display
files for the board's callers: NAME.ans in ANSI colours and NAME.asc in plain
text, both code page 437 with CR LF line ends. It runs from the board's
nightly event or by hand, with 22 positional parameters.")
set(CPACK_STRIP_FILES ON)
if(MOLTAR_PACKAGE_KIND STREQUAL "zip")
  set(CPACK_GENERATOR ZIP)
elseif(MOLTAR_PACKAGE_KIND STREQUAL "deb")
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the binary itself (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The lintian overrides belong to the package alone: CPack's staging runs
# this script, `cmake --install` does not.
set(CPACK_INSTALL_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_overrides.cmake)
set(CPACK_MOLTAR_LINTIAN_OVERRIDES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/moltar.lintian-overrides)
# A cross build's package is for its target: the architecture is Debian's
# name of the compiler's triplet, and the dependencies are computed from the
# cross C and C++ libraries' shlibs when CPack runs (cmake/deb_cross.cmake).
if(CMAKE_CROSSCOMPILING AND MOLTAR_PACKAGE_KIND STREQUAL "deb")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                  OUTPUT_VARIABLE MOLTAR_TARGET_TRIPLET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(MOLTAR_DEB_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MOLTAR_DEB_ARCHITECTURE})
  else()
    execute_process(COMMAND dpkg-architecture -t${MOLTAR_TARGET_TRIPLET} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE STREQUAL "")
    message(WARNING "dpkg-architecture (dpkg-dev) knows no Debian architecture for "
                    "${MOLTAR_TARGET_TRIPLET}: no package for this build")
  endif()
  if(MOLTAR_STATIC_PROGRAM)
    # A static program depends on no library.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  else()
    set(CPACK_MOLTAR_TARGET_TRIPLET ${MOLTAR_TARGET_TRIPLET})
    set(CPACK_MOLTAR_PROGRAM ${CMAKE_BINARY_DIR}/moltar)
    set(CPACK_MOLTAR_BINARY_DIR ${CMAKE_BINARY_DIR})
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb_cross.cmake)
  endif()
endif()
include(CPack)

if(BUILD_TESTING AND MOLTAR_PACKAGE_KIND STREQUAL "deb")
  foreach(check groff mandoc version)
    add_test(NAME man.${check}
             COMMAND ${CMAKE_COMMAND} -DCHECK=${check}
                     -DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/man/moltar.1
                     -DCHANGELOG=${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
                     -DVERSION=${PROJECT_VERSION}
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man_test.cmake)
  endforeach()
  set_tests_properties(man.mandoc PROPERTIES SKIP_REGULAR_EXPRESSION "MANDOC_MISSING")
  # A cross build's package is checked too: its program runs under the
  # emulator.
  string(REPLACE ";" "|" package_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  add_test(NAME package.deb
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/package_test
                   -DARCHITECTURE=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
                   "-DEMULATOR=${package_emulator}" -DSTATIC=${MOLTAR_STATIC_PROGRAM}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb_test.cmake)
  set_tests_properties(package.deb PROPERTIES SKIP_REGULAR_EXPRESSION "DPKG_MISSING;LINTIAN_MISSING"
                                              TIMEOUT 180)
  # A build for an older processor than its compiler's libraries are made
  # for: nothing in the program may need more (readelf -A).
  if(MOLTAR_ISA_ATTRIBUTES)
    add_test(NAME arm.isa
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:moltar>
                     "-DATTRIBUTES=${MOLTAR_ISA_ATTRIBUTES}"
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/isa_test.cmake)
  endif()
endif()
