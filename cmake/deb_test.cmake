# The Debian package, checked without installing it, run by ctest as
#   cmake -DBUILD_DIR=... -DVERSION=... -DWORK_DIR=... -P cmake/deb_test.cmake
#
# Builds the .deb from the build directory with CPack, then checks its
# control fields (name, version, the machine's architecture, section, a
# maintainer, dependencies computed from the binary), unpacks it and runs the
# unpacked moltar (the usage screen, exit 0) and renders its manual page.
# Reports DPKG_MISSING, which the test counts as skipped, off Debian.
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG dpkg)
if(NOT DPKG_DEB OR NOT DPKG)
  message("DPKG_MISSING: not a Debian system, package check skipped")
  return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config "${BUILD_DIR}/CPackConfig.cmake"
                        -B "${WORK_DIR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB debs "${WORK_DIR}/*.deb")
list(LENGTH debs count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB failed (exit ${result}; dpkg-shlibdeps is in dpkg-dev)\n${out}${err}")
endif()
list(GET debs 0 deb)

execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE)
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
execute_process(COMMAND ${DPKG_DEB} -f "${deb}" Depends OUTPUT_VARIABLE depends)
if(NOT depends MATCHES "libc6 \\(>= ")
  message(FATAL_ERROR "Depends is not computed from the binary: '${depends}'")
endif()
foreach(field Maintainer Description)
  execute_process(COMMAND ${DPKG_DEB} -f "${deb}" ${field} OUTPUT_VARIABLE value)
  if(value STREQUAL "")
    message(FATAL_ERROR "the package has no ${field}")
  endif()
endforeach()

set(root "${WORK_DIR}/root")
execute_process(COMMAND ${DPKG_DEB} -x "${deb}" "${root}" RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${root}/usr/share/man/man1/moltar.1")
  message(FATAL_ERROR "the package holds no usr/share/man/man1/moltar.1")
endif()
execute_process(COMMAND "${root}/usr/bin/moltar" INPUT_FILE /dev/null
                RESULT_VARIABLE result OUTPUT_VARIABLE screen)
if(NOT result EQUAL 0 OR NOT screen MATCHES "Please use \\(22\\) Parameters")
  message(FATAL_ERROR "the packaged moltar without parameters: exit ${result}\n${screen}")
endif()
find_program(GROFF groff)
if(GROFF)
  execute_process(COMMAND ${GROFF} -mandoc -Tutf8 -P-cbou "${root}/usr/share/man/man1/moltar.1"
                  OUTPUT_VARIABLE page)
  if(NOT page MATCHES "EXIT STATUS")
    message(FATAL_ERROR "the packaged manual page does not render")
  endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
