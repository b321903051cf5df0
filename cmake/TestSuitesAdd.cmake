# Read by CTest (see TestSuites.cmake): adds a test per suite of the program.
# Listing the cases starts the program, so the suites it lists are kept and
# listed again only when the program is newer or the filter another; the
# tests' names, timeouts and environment are made from the settings of this
# run.
function(kavo_add_test_suites)
  foreach(needed "${KAVO_SUITES_PROGRAM}" "${KAVO_SUITES_RUNNER}")
    if(NOT EXISTS "${needed}")
      add_test("${KAVO_SUITES_NAME}${KAVO_SUITES_SUFFIX}_NOT_BUILT" "${needed}")
      return()
    endif()
  endforeach()

  if(EXISTS "${KAVO_SUITES_FILE}"
     AND NOT "${KAVO_SUITES_PROGRAM}" IS_NEWER_THAN "${KAVO_SUITES_FILE}"
     AND NOT "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" IS_NEWER_THAN "${KAVO_SUITES_FILE}")
    include("${KAVO_SUITES_FILE}")
  endif()
  if(NOT DEFINED listed_suites OR NOT "${listed_filter}" STREQUAL "${KAVO_SUITES_FILTER}")
    kavo_list_test_suites()
    include("${KAVO_SUITES_FILE}")
  endif()

  # A case may run this long (the guard in the program ends it then), and a
  # suite that long for each case and once more for its start and end.
  set(seconds "${KAVO_SUITES_CASE_SECONDS}")
  if("$ENV{KAVO_TEST_CASE_SECONDS}" MATCHES "^[1-9][0-9]*$")
    set(seconds "$ENV{KAVO_TEST_CASE_SECONDS}")
  endif()
  set(environment ${KAVO_SUITES_ENVIRONMENT} "KAVO_TEST_CASE_SECONDS=${seconds}")
  foreach(suite IN LISTS listed_suites)
    list(GET "listed_${suite}" 0 count)
    list(GET "listed_${suite}" 1 filter)
    math(EXPR timeout "${seconds} * (${count} + 1)")
    set(name "${KAVO_SUITES_NAME}.${suite}${KAVO_SUITES_SUFFIX}")
    add_test("${name}" "${KAVO_SUITES_RUNNER}" "${KAVO_SUITES_PROGRAM}" "--gtest_filter=${filter}")
    set_tests_properties("${name}" PROPERTIES TIMEOUT ${timeout} COST ${count} ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# Writes KAVO_SUITES_FILE: the filter it was listed with, the suites, and of
# each its count of cases and the filter that runs them.
function(kavo_list_test_suites)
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
  set(kept)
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
    list(APPEND kept "${suite}")
    string(APPEND script "set([==[listed_${suite}]==] ${count} [==[${filter}]==])\n")
  endforeach()
  string(PREPEND script
    "set(listed_filter [==[${KAVO_SUITES_FILTER}]==])\n"
    "set(listed_suites [==[${kept}]==])\n")
  # Written aside and renamed into place: another CTest may be reading it.
  string(RANDOM LENGTH 8 tag)
  file(WRITE "${KAVO_SUITES_FILE}.${tag}" "${script}")
  file(RENAME "${KAVO_SUITES_FILE}.${tag}" "${KAVO_SUITES_FILE}")
endfunction()

kavo_add_test_suites()
