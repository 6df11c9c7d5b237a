# The processor a program needs, from its ARM build attributes, run by ctest
# as
#   cmake -DPROGRAM=... "-DATTRIBUTES=Tag_CPU_arch: v6;Tag_FP_arch: VFPv2" -P cmake/isa_test.cmake
#
# The linker gives a program the highest architecture of all the objects in
# it, its libraries' included, so one ARMv7 object anywhere shows as
# "Tag_CPU_arch: v7". Each line of ATTRIBUTES must be among readelf -A's
# lines as it stands, and no object may use Thumb-2, which ARMv6 lacks.
cmake_minimum_required(VERSION 3.25)
find_program(READELF NAMES readelf arm-linux-gnueabi-readelf REQUIRED)
execute_process(COMMAND ${READELF} -A "${PROGRAM}" RESULT_VARIABLE result
                OUTPUT_VARIABLE attributes ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf -A ${PROGRAM}: exit ${result}\n${errors}")
endif()
foreach(expected IN LISTS ATTRIBUTES)
  string(FIND "${attributes}" "  ${expected}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} lacks '${expected}' among its attributes:\n${attributes}")
  endif()
endforeach()
if(attributes MATCHES "Thumb-2")
  message(FATAL_ERROR "${PROGRAM} holds Thumb-2 code:\n${attributes}")
endif()
