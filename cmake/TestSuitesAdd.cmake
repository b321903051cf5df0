# Read by CTest (see TestSuites.cmake): lists the cases of the program when it
# is newer than the list made before, and adds a test per suite.
if(NOT EXISTS "${KAVO_SUITES_PROGRAM}")
  add_test("${KAVO_SUITES_NAME}${KAVO_SUITES_SUFFIX}_NOT_BUILT" "${KAVO_SUITES_PROGRAM}")
  return()
endif()

if(NOT EXISTS "${KAVO_SUITES_FILE}"
   OR "${KAVO_SUITES_PROGRAM}" IS_NEWER_THAN "${KAVO_SUITES_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${KAVO_SUITES_FILE}")
  set(arguments --gtest_list_tests)
  if(KAVO_SUITES_FILTER)
    list(APPEND arguments "--gtest_filter=${KAVO_SUITES_FILTER}")
  endif()
  execute_process(COMMAND "${KAVO_SUITES_PROGRAM}" ${arguments}
    OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot list the tests of ${KAVO_SUITES_PROGRAM} (${result}):\n${listed}${errors}")
  endif()
  # Lines: "Suite." or "Prefix/Suite/0.  # TypeParam = ...", then its cases
  # indented, "  Case" or "  Case/1  # GetParam() = ..."; a comment may hold
  # anything, list separators included.
  string(REPLACE ";" "," listed "${listed}")
  string(REPLACE "\n" ";" lines "${listed}")
  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_")
        set(suite)
      else()
        list(APPEND suites "${suite}")
        set("cases_${suite}")
      endif()
    elseif(suite AND line MATCHES "^  ([^ ]+)$")
      set(case "${CMAKE_MATCH_1}")
      if(NOT case MATCHES "^DISABLED_")
        list(APPEND "cases_${suite}" "${suite}.${case}")
      endif()
    endif()
  endforeach()
  set(script "")
  foreach(suite IN LISTS suites)
    list(LENGTH "cases_${suite}" count)
    if(count EQUAL 0)
      continue()
    endif()
    if(KAVO_SUITES_FILTER)
      list(JOIN "cases_${suite}" ":" filter)
    else()
      set(filter "${suite}.*")
    endif()
    math(EXPR timeout "${KAVO_SUITES_TIMEOUT} * ${count}")
    set(name "${KAVO_SUITES_NAME}.${suite}${KAVO_SUITES_SUFFIX}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${KAVO_SUITES_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} COST ${count}"
      " ENVIRONMENT [==[${KAVO_SUITES_ENVIRONMENT}]==])\n")
  endforeach()
  file(WRITE "${KAVO_SUITES_FILE}" "${script}")
endif()
include("${KAVO_SUITES_FILE}")
