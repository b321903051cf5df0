# One CTest test per suite of a GoogleTest program instead of one per case:
# the suite's cases share one start of the program. A start of a sanitized
# test program costs most of a second, as much as many a case, and a suite's
# cases set up their own state (each fixture makes its own folders).
#
# kavo_test_suites(target [FILTER gtest-filter] [SUFFIX suffix]
#                  [ENVIRONMENT var=value...])
# The cases are listed when CTest runs, once the program is built (as
# gtest_discover_tests' PRE_TEST mode does); FILTER keeps only the cases it
# matches. Each test is named <target>.<Suite><suffix>, so that suites of the
# same name in two programs stay two tests.
set(KAVO_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TestSuitesAdd.cmake")
# How long one case may run; a suite may run this long per case.
set(KAVO_CASE_TIMEOUT 300)

function(kavo_test_suites target)
  cmake_parse_arguments(S "" "FILTER;SUFFIX" "ENVIRONMENT" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}${S_SUFFIX}")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"set(KAVO_SUITES_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(KAVO_SUITES_NAME [==[${target}]==])
set(KAVO_SUITES_FILTER [==[${S_FILTER}]==])
set(KAVO_SUITES_SUFFIX [==[${S_SUFFIX}]==])
set(KAVO_SUITES_ENVIRONMENT [==[${S_ENVIRONMENT}]==])
set(KAVO_SUITES_TIMEOUT ${KAVO_CASE_TIMEOUT})
set(KAVO_SUITES_FILE [==[${base}_listed.cmake]==])
include([==[${KAVO_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
