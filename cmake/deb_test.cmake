# The Debian package, checked without installing it, run by ctest as
#   cmake -DBUILD_DIR=... -DVERSION=... -DWORK_DIR=... [-DARCHITECTURE=arm64
#         -DEMULATOR="qemu-aarch64|-L|/usr/aarch64-linux-gnu"] [-DSTATIC=ON]
#         -P cmake/deb_test.cmake
#
# Builds the .deb from the build directory with CPack under umask 077, then
# checks its control fields (name, version, the architecture: ARCHITECTURE
# for a cross build, else the machine's; section, a maintainer, dependencies
# computed from the binary, none for a STATIC program), that every directory
# in it is 0755, unpacks it,
# runs the unpacked moltar (under EMULATOR, its words split at "|", for a
# cross build: the usage screen, exit 0), renders its compressed manual page,
# checks the documents (the copyright file with the licence, the compressed
# changelog, a README without build steps or pictures), installs the build
# with `cmake --install` under umask 077 and checks its directories are 0755
# too, and has lintian check the whole package with its informational and
# pedantic tags: none may show. Reports DPKG_MISSING, which the test counts
# as skipped, off Debian, and LINTIAN_MISSING, likewise, after every other
# check when lintian is not installed.
cmake_minimum_required(VERSION 3.25)
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG dpkg)
if(NOT DPKG_DEB OR NOT DPKG)
  message("DPKG_MISSING: not a Debian system, package check skipped")
  return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
# A user whose umask keeps everything private builds it.
set(private_umask sh -c "umask 077 && exec \"$0\" \"$@\"")
execute_process(COMMAND ${private_umask} ${CMAKE_CPACK_COMMAND} -G DEB
                        --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB debs "${WORK_DIR}/*.deb")
list(LENGTH debs count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB failed (exit ${result}; dpkg-shlibdeps is in dpkg-dev)\n${out}${err}")
endif()
list(GET debs 0 deb)

if(ARCHITECTURE)
  set(architecture ${ARCHITECTURE})
else()
  execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE architecture
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")
get_filename_component(deb_name "${deb}" NAME)
if(NOT deb_name STREQUAL "moltar_${VERSION}_${architecture}.deb")
  message(FATAL_ERROR "the package is named ${deb_name}, not moltar_${VERSION}_${architecture}.deb")
endif()
set(expected_fields
    "Package=moltar" "Version=${VERSION}" "Architecture=${architecture}" "Section=utils")
foreach(pair IN LISTS expected_fields)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 field)
  list(GET parts 1 expected)
  execute_process(COMMAND ${DPKG_DEB} -f "${deb}" ${field} OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT value STREQUAL expected)
    message(FATAL_ERROR "${field}: expected '${expected}', got '${value}'")
  endif()
endforeach()
execute_process(COMMAND ${DPKG_DEB} -f "${deb}" Depends OUTPUT_VARIABLE depends
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(STATIC)
  if(NOT depends STREQUAL "")
    message(FATAL_ERROR "a static program's package depends on '${depends}'")
  endif()
elseif(NOT depends MATCHES "libc6 \\(>= ")
  message(FATAL_ERROR "Depends is not computed from the binary: '${depends}'")
endif()
foreach(field Maintainer Description)
  execute_process(COMMAND ${DPKG_DEB} -f "${deb}" ${field} OUTPUT_VARIABLE value)
  if(value STREQUAL "")
    message(FATAL_ERROR "the package has no ${field}")
  endif()
endforeach()

execute_process(COMMAND ${DPKG_DEB} -c "${deb}" OUTPUT_VARIABLE contents)
string(REPLACE "\n" ";" entries "${contents}")
foreach(entry IN LISTS entries)
  if(entry MATCHES "^d" AND NOT entry MATCHES "^drwxr-xr-x ")
    message(FATAL_ERROR "a directory of the package is not 0755: ${entry}")
  endif()
endforeach()

set(root "${WORK_DIR}/root")
execute_process(COMMAND ${DPKG_DEB} -x "${deb}" "${root}" RESULT_VARIABLE result)
set(page "${root}/usr/share/man/man1/moltar.1.gz")
if(NOT result EQUAL 0 OR NOT EXISTS "${page}")
  message(FATAL_ERROR "the package holds no usr/share/man/man1/moltar.1.gz")
endif()
execute_process(COMMAND ${emulator} "${root}/usr/bin/moltar" INPUT_FILE /dev/null
                RESULT_VARIABLE result OUTPUT_VARIABLE screen ERROR_VARIABLE diagnostic)
if(NOT result EQUAL 1 OR NOT screen MATCHES "Please use \\(22\\) Parameters")
  message(FATAL_ERROR "the packaged moltar without parameters: exit ${result}\n${screen}")
endif()
execute_process(COMMAND ${emulator} "${root}/usr/bin/moltar" --version
                RESULT_VARIABLE result OUTPUT_VARIABLE version_line)
if(NOT result EQUAL 0 OR NOT version_line MATCHES "^moltar ${VERSION}( \\([0-9a-f]+\\))?\r?\n$")
  message(FATAL_ERROR "the packaged moltar --version: exit ${result}, '${version_line}'")
endif()
find_program(GROFF groff)
find_program(GZIP gzip REQUIRED)
if(GROFF AND GZIP)
  execute_process(COMMAND ${GZIP} -dc "${page}" COMMAND ${GROFF} -mandoc -Tutf8 -P-cbou
                  OUTPUT_VARIABLE rendered)
  if(NOT rendered MATCHES "EXIT STATUS")
    message(FATAL_ERROR "the packaged manual page does not render")
  endif()
endif()

set(doc "${root}/usr/share/doc/moltar")
file(READ "${doc}/copyright" copyright)
foreach(expected "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
                 "\nCopyright: [0-9]+ the moltar authors\n" "\nLicense: Expat\n"
                 "\n Permission is hereby granted, free of charge,"
                 "\n THE SOFTWARE IS PROVIDED \"AS IS\"")
  if(NOT copyright MATCHES "${expected}")
    message(FATAL_ERROR "usr/share/doc/moltar/copyright lacks '${expected}':\n${copyright}")
  endif()
endforeach()
if(NOT EXISTS "${doc}/changelog.gz")
  message(FATAL_ERROR "the package holds no usr/share/doc/moltar/changelog.gz")
endif()
# The changelog opens with this version's changes and keeps every release
# before it.
execute_process(COMMAND ${GZIP} -dc "${doc}/changelog.gz" OUTPUT_VARIABLE changelog)
string(REGEX MATCHALL "(^|\n)moltar \\([^)]*\\)" entries "${changelog}")
string(REGEX REPLACE "(^|\n)moltar \\(([^)]*)\\)" "\\2" entries "${entries}")
list(GET entries 0 newest)
string(FIND "${changelog}" "\n -- " newest_end)
string(SUBSTRING "${changelog}" 0 ${newest_end} newest_changes)
if(NOT newest STREQUAL VERSION OR NOT "1.5.0" IN_LIST entries
   OR NOT newest_changes MATCHES "\n  \\* ")
  message(FATAL_ERROR "usr/share/doc/moltar/changelog.gz does not open with ${VERSION}'s changes "
                      "above those of 1.5.0 (its versions: ${entries}):\n${changelog}")
endif()
file(READ "${doc}/README.md" readme)
if(readme MATCHES "cmake|!\\[")
  message(FATAL_ERROR "the packaged README speaks of building or shows pictures it lacks")
endif()

# The install of the same build, by the same user.
set(installed "${WORK_DIR}/installed")
execute_process(COMMAND ${private_umask} ${CMAKE_COMMAND} --install "${BUILD_DIR}"
                        --prefix "${installed}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
execute_process(COMMAND find "${installed}" -mindepth 1 -type d ! -perm 0755
                OUTPUT_VARIABLE private_directories)
if(NOT result EQUAL 0 OR NOT private_directories STREQUAL "")
  message(FATAL_ERROR "cmake --install under umask 077 (exit ${result}) left directories "
                      "that are not 0755:\n${private_directories}${out}${err}")
endif()

find_program(LINTIAN lintian)
if(NOT LINTIAN)
  file(REMOVE_RECURSE "${WORK_DIR}")
  message("LINTIAN_MISSING: lintian not installed, the package's lint skipped")
  return()
endif()
execute_process(COMMAND ${LINTIAN} --fail-on none --info --pedantic "${deb}"
                OUTPUT_VARIABLE lint ERROR_VARIABLE lint_errors)
string(REGEX MATCHALL "(^|\n)[EWIP]: [^\n]*" complaints "${lint}")
if(complaints)
  message(FATAL_ERROR "lintian on the package:\n${lint}${lint_errors}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
