# The dependencies of a cross build's Debian package, read by CPack
# (CPACK_PROJECT_CONFIG_FILE) before it makes the package.
#
# dpkg-shlibdeps, asked for the target's architecture, finds the program's
# libraries under /usr/TRIPLET/lib, where Debian's cross packages
# (libc6-arm64-cross and the like) put them, and reads their shlibs and
# symbols. Those name the cross packages ("libc6:arm64",
# "libgcc-s1-arm64-cross"); the target machine has the plain ones, so the
# names lose the qualifier and the suffix. A library known by its shlibs
# alone (the C++ library) gets no version there; it gets the version that
# brought the newest symbol version the program needs from it, as this
# machine's symbols file of the same package tells (the versions of a
# library's symbols are the same on every architecture), so that a machine
# with an older library refuses the package instead of failing at the start.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
set(work "${CPACK_MOLTAR_BINARY_DIR}/package_depends")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")
set(ENV{DEB_HOST_ARCH} ${arch})
execute_process(COMMAND dpkg-shlibdeps -O -l/usr/${CPACK_MOLTAR_TARGET_TRIPLET}/lib
                        -e "${CPACK_MOLTAR_PROGRAM}"
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE result
                OUTPUT_VARIABLE shlibdeps ERROR_VARIABLE shlibdeps_errors)
file(REMOVE_RECURSE "${work}")
if(NOT result EQUAL 0 OR NOT shlibdeps MATCHES "^shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps for ${arch} failed (exit ${result}; it is in "
                      "dpkg-dev, the libraries in libc6-${arch}-cross and its "
                      "neighbours):\n${shlibdeps}${shlibdeps_errors}")
endif()
string(REPLACE ", " ";" entries "${CMAKE_MATCH_1}")

# The symbol versions the program needs, such as GLIBCXX_3.4.29.
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -V --wide "${CPACK_MOLTAR_PROGRAM}" OUTPUT_VARIABLE versions)
string(REGEX MATCHALL "Name: [A-Za-z_]+[0-9][0-9.]*" needed "${versions}")
list(TRANSFORM needed REPLACE "^Name: " "")

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE host_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(depends "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ":${arch}( |$)" "\\1" entry "${entry}")
  string(REGEX REPLACE "-${arch}-cross( |$)" "\\1" entry "${entry}")
  if(entry MATCHES "^[a-z0-9.+-]+$")
    set(symbols "/var/lib/dpkg/info/${entry}:${host_arch}.symbols")
    set(newest "")
    if(EXISTS "${symbols}")
      file(STRINGS "${symbols}" lines REGEX "^ [A-Za-z_]+[0-9][0-9.]*@[A-Za-z_0-9.]+ ")
      foreach(line IN LISTS lines)
        if(line MATCHES "^ ([^@]+)@([^ ]+) ([^ ]+)$" AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
          set(since "${CMAKE_MATCH_3}")
          list(FIND needed "${CMAKE_MATCH_1}" at)
          if(at GREATER -1 AND (newest STREQUAL "" OR since VERSION_GREATER newest))
            set(newest "${since}")
          endif()
        endif()
      endforeach()
    endif()
    if(NOT newest STREQUAL "")
      set(entry "${entry} (>= ${newest})")
    endif()
  endif()
  list(APPEND depends "${entry}")
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
