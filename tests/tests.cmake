# End-to-end and fault tests: the built program run on real terminals (tmux,
# pseudo-terminals) and real files, written with Python 3's standard library.
# Each class of a suite is its own test so that ctest -j spreads them out.

# The shim that the fault tests preload is C, built without the project's
# C++ warning flags and sanitizers (it must load into any build of moltar).
enable_language(C)
add_library(moltar_fault_shim MODULE tests/fault_shim.c)
set_target_properties(moltar_fault_shim PROPERTIES
  PREFIX ""
  COMPILE_OPTIONS "-Wall;-Wextra"
  LINK_OPTIONS "")
target_link_libraries(moltar_fault_shim PRIVATE ${CMAKE_DL_LIBS})

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(MOLTAR_E2E_ARGUMENTS --moltar $<TARGET_FILE:moltar> --shim $<TARGET_FILE:moltar_fault_shim>)

foreach(suite_and_class
    terminal_screen_test:TerminalScreen
    transcript_test:Transcript
    run_faults_test:ExitCodes
    run_faults_test:TerminalModes
    run_faults_test:Faults)
  string(REPLACE ":" ";" parts ${suite_and_class})
  list(GET parts 0 suite)
  list(GET parts 1 class)
  add_test(NAME e2e.${class}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/${suite}.py ${MOLTAR_E2E_ARGUMENTS} ${class})
  set_tests_properties(e2e.${class} PROPERTIES TIMEOUT 180)
endforeach()

# The documents' crontab line, run as cron runs it against an installed tree.
add_test(NAME e2e.NightlyJob
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/nightly_job_test.py
                 --cmake ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}
                 --source ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(e2e.NightlyJob PROPERTIES TIMEOUT 180)
