# cmake -DCTEST=<ctest> -DSUITES=<include file of test_case_guard_probe>
#       -DWORK=<folder> -P CaseGuardCheck.cmake
# Runs the probe's suites through the suites' machinery (TestSuites.cmake),
# as make test runs every suite, in a CTest of their own with a bound of a
# few seconds per case, and checks what that CTest says: a hung case fails
# by the guard in its program within the suite's timeout, named, and a death
# test's hung child goes with it; a case that exits fails its suite, named,
# and the case after it does not run; children that exit leave their suite
# passing; the bound of a run reaches the tests' timeouts and environment
# without a new build.
foreach(variable CTEST SUITES WORK)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/CTestTestfile.cmake" "include([==[${SUITES}]==])\n")
set(probe test_case_guard_probe)

set(failures "")
function(fail text)
  set(failures "${failures}- ${text}\n" PARENT_SCOPE)
endfunction()
# The line of CTest's output that reports the test.
function(result_of test variable)
  string(REGEX MATCH "Test +#[0-9]+: ${probe}\\.${test} [^\n]*" line "${output}")
  set(${variable} "${line}" PARENT_SCOPE)
endfunction()
function(expect_output text)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    set(failures "${failures}- no \"${text}\"\n" PARENT_SCOPE)
  endif()
endfunction()
function(expect_no_output text)
  string(FIND "${output}" "${text}" at)
  if(NOT at EQUAL -1)
    set(failures "${failures}- \"${text}\"\n" PARENT_SCOPE)
  endif()
endfunction()

# The bound given in CTest's environment, in the tests' timeouts and
# environment, from one run to the next.
foreach(seconds 7 11)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env KAVO_TEST_CASE_SECONDS=${seconds}
                          ${CTEST} --test-dir "${WORK}" --show-only=json-v1
    OUTPUT_VARIABLE json ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ctest --show-only failed (${result}):\n${json}${errors}")
  endif()
  set(names "")
  string(JSON count LENGTH "${json}" tests)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON name GET "${json}" tests ${index} name)
    list(APPEND names "${name}")
    if(NOT name STREQUAL "${probe}.GuardProbeHang")
      continue()
    endif()
    string(JSON properties GET "${json}" tests ${index} properties)
    string(JSON property_count LENGTH "${properties}")
    math(EXPR last_property "${property_count} - 1")
    set(timeout "")
    set(environment "")
    foreach(p RANGE ${last_property})
      string(JSON property GET "${properties}" ${p} name)
      if(property STREQUAL "TIMEOUT")
        string(JSON timeout GET "${properties}" ${p} value)
      elseif(property STREQUAL "ENVIRONMENT")
        string(JSON environment GET "${properties}" ${p} value)
      endif()
    endforeach()
    # Three cases, and as much again for the start and the end.
    math(EXPR expected "${seconds} * 4")
    if(NOT timeout EQUAL expected)
      fail("${name}: a timeout of ${timeout} s with ${seconds} s per case, not ${expected} s")
    endif()
    if(NOT environment MATCHES "KAVO_TEST_CASE_SECONDS=${seconds}")
      fail("${name}: the environment ${environment} does not give the program ${seconds} s per case")
    endif()
  endforeach()
  list(SORT names)
  set(expected_names ${probe}.GuardProbeChildren ${probe}.GuardProbeExit ${probe}.GuardProbeHang
      ${probe}.GuardProbeHungChild ${probe}.GuardProbeQuickExit)
  if(NOT names STREQUAL expected_names)
    fail("the tests ${names}, not ${expected_names}")
  endif()
endforeach()

# The run, a suite at a time, with 10 s per case.
execute_process(COMMAND ${CMAKE_COMMAND} -E env KAVO_TEST_CASE_SECONDS=10
                        ${CTEST} --test-dir "${WORK}" --output-on-failure
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
string(APPEND output "${errors}")
if(result EQUAL 0)
  fail("ctest passed")
endif()

# Failed, not timed out: its program ended it, within the suite's timeout.
result_of(GuardProbeHang line)
if(NOT line MATCHES "\\*\\*\\*Failed")
  fail("the hung suite did not fail by its program: '${line}'")
endif()
expect_output("watchdog: GuardProbeHang.Hangs did not end within 10 s")
expect_output("[       OK ] GuardProbeHang.PassesFirst")
expect_no_output("[ RUN      ] GuardProbeHang.NeverRuns")
# A death test's child that hangs goes with its parent.
result_of(GuardProbeHungChild line)
if(NOT line MATCHES "\\*\\*\\*Failed")
  fail("the suite whose death test hangs did not fail by its program: '${line}'")
endif()
expect_output("watchdog: GuardProbeHungChild.DeathTestHangs did not end within 10 s")

foreach(suite GuardProbeExit GuardProbeQuickExit)
  result_of(${suite} line)
  if(NOT line MATCHES "\\*\\*\\*Failed")
    fail("the suite whose case exits with 0 passed: '${line}'")
  endif()
  expect_output("the program exited during ${suite}.EndsTheProgram: the cases after it did not run")
  expect_no_output("[ RUN      ] ${suite}.NeverRuns")
endforeach()

result_of(GuardProbeChildren line)
if(NOT line MATCHES " Passed ")
  fail("children that exit failed their suite: '${line}'")
endif()

if(failures)
  message(FATAL_ERROR "The guard over the cases:\n${failures}\nCTest's output:\n${output}")
endif()
message(STATUS "CTest's output:\n${output}")
