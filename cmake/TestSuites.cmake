# One CTest test per suite of a GoogleTest program instead of one per case:
# the suite's cases share one start of the program. A start of a sanitized
# test program costs most of a second, as much as many a case, and a suite's
# cases set up their own state (each fixture makes its own folders).
#
# kavo_test_suites(target [FILTER gtest-filter] [SUFFIX suffix]
#                  [ENVIRONMENT var=value...] [INCLUDE_FILE variable])
# The cases are listed when CTest runs, once the program is built (as
# gtest_discover_tests' PRE_TEST mode does); FILTER keeps only the cases it
# matches. Each test is named <target>.<Suite><suffix>, so that suites of the
# same name in two programs stay two tests. INCLUDE_FILE leaves the tests out
# of this directory's and puts the file that adds them into the variable, for
# a CTest run of their own.
#
# The program gets the guard over its cases (tests/support/CaseGuard.cpp): a
# case still running after KAVO_CASE_TIMEOUT seconds ends the program, named;
# a suite's timeout leaves that bound to each of its cases and one more for
# its start and end. KAVO_TEST_CASE_SECONDS in CTest's environment sets
# another bound for a run. Each suite runs through kavo_suite_run
# (tests/support/SuiteRun.cpp): a program that ends before its last case
# (even by _exit), or leaves a process of its own running, fails it.
set(KAVO_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TestSuitesAdd.cmake")
set(KAVO_CASE_TIMEOUT 300 CACHE STRING "Seconds a test case may run before its program ends it as hung")
if(NOT KAVO_CASE_TIMEOUT MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "KAVO_CASE_TIMEOUT is a whole number of seconds, not '${KAVO_CASE_TIMEOUT}'")
endif()

function(kavo_test_suites target)
  cmake_parse_arguments(S "" "FILTER;SUFFIX;INCLUDE_FILE" "ENVIRONMENT" ${ARGN})
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(NOT "case_guard" IN_LIST libraries)
    target_link_libraries(${target} PRIVATE case_guard)
  endif()
  add_dependencies(${target} kavo_suite_run)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}${S_SUFFIX}")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"set(KAVO_SUITES_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(KAVO_SUITES_RUNNER [==[$<TARGET_FILE:kavo_suite_run>]==])
set(KAVO_SUITES_NAME [==[${target}]==])
set(KAVO_SUITES_FILTER [==[${S_FILTER}]==])
set(KAVO_SUITES_SUFFIX [==[${S_SUFFIX}]==])
set(KAVO_SUITES_ENVIRONMENT [==[${S_ENVIRONMENT}]==])
set(KAVO_SUITES_CASE_SECONDS [==[${KAVO_CASE_TIMEOUT}]==])
set(KAVO_SUITES_FILE [==[${base}_listed.cmake]==])
include([==[${KAVO_TEST_SUITES_SCRIPT}]==])
")
  if(S_INCLUDE_FILE)
    set(${S_INCLUDE_FILE} "${base}_include.cmake" PARENT_SCOPE)
  else()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
  endif()
endfunction()
