# cmake -DCTEST=<ctest> -DSUITES=<include file of test_case_guard_probe>
#       -DWORK=<folder> -P CaseGuardCheck.cmake
# Runs the probe's suites through the suites' machinery (TestSuites.cmake),
# as make test runs every suite, in a CTest of their own with a bound of a
# few seconds per case, and checks what that CTest says: a hung case fails
# by the guard in its program within the suite's timeout, named, and a death
# test's hung child goes with it; a case that exits fails its suite, named,
# and the case after it does not run, also by _exit; a child that outlives
# the program, a daemon, and a hung case's grandchild that holds the output
# fail their suite within its bound, named, and none is left running;
# children that exit leave their suite passing; the bound of a run reaches
# the tests' timeouts and environment without a new build.
foreach(variable CTEST SUITES WORK)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}" "${WORK}/pids")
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
# What CTest printed of the test: its line and its output.
function(section_of test variable)
  string(REGEX MATCH "Test +#[0-9]+: ${probe}\\.${test} .*" section "${output}")
  string(REGEX REPLACE "\n +Start +[0-9]+: .*|\n[0-9]+% tests .*" "" section "${section}")
  set(${variable} "${section}" PARENT_SCOPE)
endfunction()
# The test failed by its program within the bound of one case, not by
# CTest's timeout of the suite.
function(expect_quick_failure test)
  result_of(${test} line)
  if(NOT line MATCHES "\\*\\*\\*Failed +([0-9.]+) sec")
    set(failures "${failures}- ${test} did not fail by its program: '${line}'\n" PARENT_SCOPE)
  elseif(CMAKE_MATCH_1 GREATER_EQUAL 10)
    set(failures "${failures}- ${test} took ${CMAKE_MATCH_1} s, not less than a case's 10 s\n" PARENT_SCOPE)
  endif()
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
  set(expected_names ${probe}.GuardProbeChildren ${probe}.GuardProbeDaemon ${probe}.GuardProbeExit
      ${probe}.GuardProbeHang ${probe}.GuardProbeHungChild ${probe}.GuardProbeHungGrandchild
      ${probe}.GuardProbeOutlivingChild ${probe}.GuardProbeQuickExit ${probe}.GuardProbeUnderscoreExit)
  if(NOT names STREQUAL expected_names)
    fail("the tests ${names}, not ${expected_names}")
  endif()
endforeach()

# The run, a suite at a time, with 10 s per case; the processes the probe
# means to leave running say who they are in pids/.
execute_process(COMMAND ${CMAKE_COMMAND} -E env KAVO_TEST_CASE_SECONDS=10 KAVO_GUARD_PROBE_PIDS=${WORK}/pids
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
# So does a child's child that holds the output: the watchdog ends them all,
# and the runner finds none left.
result_of(GuardProbeHungGrandchild line)
if(NOT line MATCHES "\\*\\*\\*Failed")
  fail("the suite whose case hangs with a grandchild did not fail by its program: '${line}'")
endif()
expect_output("watchdog: GuardProbeHungGrandchild.HangsWithAGrandchild did not end within 10 s")
foreach(suite GuardProbeHang GuardProbeHungChild GuardProbeHungGrandchild GuardProbeChildren)
  section_of(${suite} section)
  if(section MATCHES "\\[  LEFT    \\]")
    fail("${suite} left a process running:\n${section}")
  endif()
endforeach()

foreach(suite GuardProbeExit GuardProbeQuickExit)
  result_of(${suite} line)
  if(NOT line MATCHES "\\*\\*\\*Failed")
    fail("the suite whose case exits with 0 passed: '${line}'")
  endif()
  expect_output("the program exited during ${suite}.EndsTheProgram: the cases after it did not run")
  expect_no_output("[ RUN      ] ${suite}.NeverRuns")
endforeach()

# Ended by _exit, which no handler in the program sees: the file GoogleTest
# leaves behind says so, also after a run of the program's cases that a case
# started (which must not make and remove that file).
expect_quick_failure(GuardProbeUnderscoreExit)
expect_output("[       OK ] GuardProbeUnderscoreExit.RunsItselfAgain")
section_of(GuardProbeUnderscoreExit section)
string(FIND "${section}" "[  ENDED   ] ${probe} ended before its last case had run" at)
if(at EQUAL -1)
  fail("GuardProbeUnderscoreExit did not say that ${probe} ended early:\n${section}")
endif()
expect_no_output("[ RUN      ] GuardProbeUnderscoreExit.NeverRuns")

# A process left running: named and ended, once the program has ended.
foreach(suite GuardProbeOutlivingChild GuardProbeDaemon)
  expect_quick_failure(${suite})
  section_of(${suite} section)
  if(NOT section MATCHES "\\[  LEFT    \\] ${probe} left process [0-9]+ \\([^)]*\\) running at its end")
    fail("${suite} did not name the process it left running:\n${section}")
  endif()
endforeach()

# None of the processes the probe meant to leave is still running.
file(GLOB recorded RELATIVE "${WORK}/pids" "${WORK}/pids/*")
list(LENGTH recorded recorded_count)
if(recorded_count LESS 4)
  fail("${recorded_count} processes said who they are, not the 4 the probe leaves")
endif()
foreach(pid IN LISTS recorded)
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat /proc/${pid}/stat
    OUTPUT_VARIABLE stat ERROR_QUIET RESULT_VARIABLE missing)
  if(NOT missing AND stat MATCHES "^${pid} \\(test_case_guard\\) [^Z]")
    fail("process ${pid} of the probe is still running: ${stat}")
    execute_process(COMMAND kill -KILL ${pid})
  endif()
endforeach()

result_of(GuardProbeChildren line)
if(NOT line MATCHES " Passed ")
  fail("children that exit failed their suite: '${line}'")
endif()

if(failures)
  message(FATAL_ERROR "The guard over the cases:\n${failures}\nCTest's output:\n${output}")
endif()
message(STATUS "CTest's output:\n${output}")
