# Precompiled headers: the Qt and standard headers nearly every source of ours
# includes, parsed once per target instead of once per source. spdlog only
# where the target links it (its compiled-library definitions come with it),
# the widget headers only where it links Qt Widgets, GoogleTest in the tests.
set(KAVO_PCH_CORE
  <QByteArray> <QDir> <QFile> <QFileInfo> <QList> <QMap> <QObject> <QPointer> <QString>
  <QStringList> <QVariant>
  <algorithm> <atomic> <cstdint> <functional> <memory> <mutex> <string> <vector>)
set(KAVO_PCH_WIDGETS <QApplication> <QImage> <QPainter> <QWidget>)

# Targets with the same headers share one precompiled header, made by a
# holder target that links just what those headers need: a few headers in all
# instead of one per target, which saves both the build's time and its disk.
# A user's extra definitions (QT_NETWORK_LIB, ...) do not touch these headers.
function(kavo_precompile_headers target)
  set(headers ${KAVO_PCH_CORE})
  set(libs Qt6::Core)
  set(key core)
  if("spdlog::spdlog" IN_LIST ARGN)
    list(APPEND headers <spdlog/spdlog.h>)
    list(APPEND libs spdlog::spdlog)
    string(APPEND key _spdlog)
  endif()
  if("Qt6::Widgets" IN_LIST ARGN OR "WIDGETS" IN_LIST ARGN)
    list(APPEND headers ${KAVO_PCH_WIDGETS})
    list(APPEND libs Qt6::Widgets)
    string(APPEND key _widgets)
  endif()
  if("GTEST" IN_LIST ARGN)
    list(APPEND headers <gtest/gtest.h> <QTemporaryDir>)
    list(APPEND libs GTest::gtest)
    string(APPEND key _gtest)
  endif()
  set(holder kavo_pch_${key})
  if(NOT TARGET ${holder})
    set(source ${PROJECT_BINARY_DIR}/pch/${holder}.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// Compiled only to make the shared precompiled header.\n")
    endif()
    add_library(${holder} OBJECT ${source})
    target_link_libraries(${holder} PRIVATE ${libs})
    target_precompile_headers(${holder} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# Unity builds: the sources of a target are compiled a batch at a time, so
# the headers and the inline code they share are parsed and compiled once per
# batch instead of once per source. Names local to a source (anonymous
# namespaces, statics) must therefore be unique within their target; a source
# that cannot share a batch gets SKIP_UNITY_BUILD_INCLUSION.
option(KAVO_UNITY_BUILD "Compile each module and test program in batches of sources" ON)
set(KAVO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")

function(kavo_unity_build target)
  if(KAVO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KAVO_UNITY_BATCH_SIZE})
    # gcc takes a source included by the batch file for a header and warns
    # about every class there that uses a type of an anonymous namespace.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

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
  kavo_precompile_headers(${name} ${M_DEPS})
  kavo_unity_build(${name})
endfunction()

# kavo_program(<name> SOURCES ... DEPS ...)
# One of the programs: written to the build's bin/ and installed into one
# folder, so that the programs find each other beside themselves.
include(GNUInstallDirs)
function(kavo_program name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_DEPS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# kavo_test(<module> [WIDGETS] [NAME <name>] SOURCES ... [DEPS ...])
# One GoogleTest executable per module, each suite a ctest test. WIDGETS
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
  add_executable(${target} ${T_SOURCES})
  if(T_WIDGETS)
    target_link_libraries(${target} PRIVATE ${module} ${T_DEPS} test_widgets GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${target} PRIVATE ${module} ${T_DEPS} GTest::gmock GTest::gtest_main)
  endif()
  target_link_libraries(${target} PRIVATE sanitizer_defaults)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_compile_definitions(${target} PRIVATE
    KAVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KAVO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  if(T_WIDGETS)
    kavo_precompile_headers(${target} GTEST WIDGETS)
  else()
    kavo_precompile_headers(${target} GTEST)
  endif()
  kavo_unity_build(${target})
  kavo_test_suites(${target} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# The tests of target whose names match filter (a gtest filter) run once
# more at twice the scale (QT_SCALE_FACTOR=2), named with the suffix "@2x".
function(kavo_test_at_twice_the_scale target filter)
  kavo_test_suites(${target} FILTER "${filter}" SUFFIX "@2x" ENVIRONMENT "QT_SCALE_FACTOR=2")
endfunction()
