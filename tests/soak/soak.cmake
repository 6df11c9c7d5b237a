# The short soak: the real moltar binary over 60 random logs and parameter
# sets, its exit code and every file it leaves compared byte for byte with
# those of moltar_reference, built from testing/reference. The long soak is
# the same script with its default of 3000 runs (see tests/soak/soak.py).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME soak_short
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/soak.py --runs 60 --jobs 2
                   --moltar $<TARGET_FILE:moltar>
                   --reference $<TARGET_FILE:moltar_reference_program>)
  set_tests_properties(soak_short PROPERTIES TIMEOUT 300)
else()
  message(STATUS "python3 not found: the soak_short test is left out")
endif()
