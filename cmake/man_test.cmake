# Checks of the manual page, run by ctest as
#   cmake -DCHECK=<groff|mandoc|version> -DPAGE=man/moltar.1 [-DCHANGELOG=... -DVERSION=...] -P cmake/man_test.cmake
#
# groff:   `groff -ww -mandoc -z` prints no warning (groff is required: groff-base).
# mandoc:  `mandoc -Tlint -W all` prints nothing; reports MANDOC_MISSING, which
#          the test counts as skipped, where mandoc is not installed.
# version: the page's header and the changelog's newest entry name the
#          project's version, so a release cannot forget either.
if(NOT DEFINED PAGE OR NOT EXISTS "${PAGE}")
  message(FATAL_ERROR "no manual page at '${PAGE}'")
endif()

if(CHECK STREQUAL "groff")
  find_program(GROFF groff)
  if(NOT GROFF)
    message(FATAL_ERROR "groff not found: install groff-base")
  endif()
  execute_process(COMMAND ${GROFF} -ww -mandoc -z "${PAGE}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "groff -ww -mandoc -z: exit ${result}\n${out}${err}")
  endif()
elseif(CHECK STREQUAL "mandoc")
  find_program(MANDOC mandoc)
  if(NOT MANDOC)
    message("MANDOC_MISSING: mandoc not installed, lint skipped")
    return()
  endif()
  execute_process(COMMAND ${MANDOC} -Tlint -W all "${PAGE}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "mandoc -Tlint -W all: exit ${result}\n${out}${err}")
  endif()
elseif(CHECK STREQUAL "version")
  file(STRINGS "${PAGE}" header REGEX "^\\.TH ")
  if(NOT header MATCHES "\"moltar ${VERSION}\"")
    message(FATAL_ERROR "the page's .TH line names no \"moltar ${VERSION}\": ${header}")
  endif()
  file(STRINGS "${CHANGELOG}" entries REGEX "^## \\[[0-9]")
  list(GET entries 0 newest)
  if(NOT newest MATCHES "^## \\[${VERSION}\\]")
    message(FATAL_ERROR "the changelog's newest entry is not ${VERSION}: ${newest}")
  endif()
else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
