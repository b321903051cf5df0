# kavo_module(<name> SOURCES ... [DEPS ...])
# One static library per module; includes are written from the source root
# ("platform/CodePage.h"), so every module exports the root as include path.
function(kavo_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# kavo_test(<module> [WIDGETS] [NAME <name>] SOURCES ... [DEPS ...])
# One GoogleTest executable per module, each test case a ctest test. WIDGETS
# gives it the main of widget tests (an offscreen QApplication for the whole
# program) and the image assertions of tests/support/ImageAssertions.h. NAME
# makes a second program of a module (test_<name>), for tests that need a
# process of their own.
function(kavo_test module)
  cmake_parse_arguments(T "WIDGETS" "NAME" "SOURCES;DEPS" ${ARGN})
  if(T_NAME)
    set(target test_${T_NAME})
  else()
    set(target test_${module})
  endif()
  add_executable(${target} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/SanitizerDefaults.cpp)
  if(T_WIDGETS)
    target_link_libraries(${target} PRIVATE ${module} ${T_DEPS} test_widgets GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${target} PRIVATE ${module} ${T_DEPS} GTest::gmock GTest::gtest_main)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_compile_definitions(${target} PRIVATE
    KAVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KAVO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
