# Fails when a file of the core includes an operating-system header: a POSIX
# or Windows system header, or a header of src/os (which would bring one in).
# The files are the core's sources and every header in the core's folders.
#
#   cmake -DSOURCE_DIR=REPO -DSOURCES="a.cc|b.cc|..." -P core_boundary_test.cmake
#
# SOURCES are the core target's sources, relative to SOURCE_DIR or absolute.
string(REPLACE "|" ";" sources "${SOURCES}")
if(NOT sources)
  message(FATAL_ERROR "no core sources given")
endif()
file(GLOB headers LIST_DIRECTORIES false "${SOURCE_DIR}/src/*/*.h")
list(FILTER headers EXCLUDE REGEX "/src/os/")

# The headers of POSIX and Windows that the core has no business with.
set(forbidden [=[^(sys/.*|unistd\.h|fcntl\.h|termios\.h|signal\.h|csignal|poll\.h|dirent\.h|pthread\.h|windows\.h|io\.h|direct\.h|os/.*)$]=])

set(failures "")
foreach(file IN LISTS sources headers)
  cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${SOURCE_DIR}")
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" name "${line}")
    if(name MATCHES "${forbidden}")
      string(APPEND failures "  ${file}: #include ${name}\n")
    endif()
  endforeach()
endforeach()
list(LENGTH sources source_count)
list(LENGTH headers header_count)
if(failures)
  message(FATAL_ERROR "the core includes operating-system headers:\n${failures}")
endif()
message(STATUS "${source_count} sources and ${header_count} headers of the core: no OS header")

