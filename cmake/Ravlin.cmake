# Shared build settings for Ravlin's own targets.

# Warnings for our code only; third-party headers come in as system
# includes and are not affected. They are errors where developers and CI
# build (the presets turn RAVLIN_WERROR on), not in a packager's build,
# where another compiler version may warn about code that is sound.
option(RAVLIN_WERROR "Treat warnings in Ravlin's own code as errors" OFF)
add_library(ravlin_warnings INTERFACE)
target_compile_options(ravlin_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Wimplicit-fallthrough $<$<BOOL:${RAVLIN_WERROR}>:-Werror>)

# Test data shipped with the sources (fixture files written by hand).
set(RAVLIN_TESTDATA_DIR ${CMAKE_SOURCE_DIR}/testdata)

# ravlin_fresh_home(NAME OUT_VAR)
# Every test program runs with a HOME, XDG_DATA_HOME and RAVLIN_DIR of its
# own, emptied by a setup test at the start of each CTest run, so that no
# test reads or writes the real user's catalogs, settings or home (CI runs
# as root). Sets OUT_VAR to the ENVIRONMENT list for the program's tests;
# they must also require the fixture NAME_home.
function(ravlin_fresh_home name out_var)
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  add_test(NAME ${name}_home
           COMMAND ${CMAKE_COMMAND} -DDIR=${home} -P ${CMAKE_SOURCE_DIR}/cmake/FreshHome.cmake)
  set_tests_properties(${name}_home PROPERTIES FIXTURES_SETUP ${name}_home)
  set(${out_var} "HOME=${home}/home;XDG_DATA_HOME=${home}/data;RAVLIN_DIR=${home}/catalogs"
      PARENT_SCOPE)
endfunction()

# ravlin_add_test(NAME SOURCES ... LIBS ...)
# A GoogleTest executable whose cases CTest runs one by one. Every test
# program links the shared test helpers of text/tests (the temporary
# directory).
function(ravlin_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT RAVLIN_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ravlin_test_support GTest::gtest GTest::gmock
                        GTest::gtest_main ravlin_warnings)
  target_compile_definitions(${name} PRIVATE RAVLIN_TESTDATA_DIR="${RAVLIN_TESTDATA_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  # The discovered cases are only known when CTest runs, and a list cannot
  # pass through gtest_discover_tests's PROPERTIES: a script included after
  # the discovered tests gives them their environment.
  ravlin_fresh_home(${name} environment)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_home.cmake)
  file(WRITE ${script}
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
       "                       ENVIRONMENT \"${environment}\" FIXTURES_REQUIRED ${name}_home)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# ravlin_glob_library(TARGET DIR LIBS ...)
# A static library of every .cpp in DIR (new files join it at the next build),
# with one test executable per DIR/tests/*_test.cpp. Sets ${TARGET}_FOUND in
# the caller when DIR had sources.
function(ravlin_glob_library target dir)
  cmake_parse_arguments(ARG "" "" "LIBS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    set(${target}_FOUND FALSE PARENT_SCOPE)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ravlin_warnings)
  set(${target}_FOUND TRUE PARENT_SCOPE)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*_test.cpp)
  file(GLOB test_helpers CONFIGURE_DEPENDS ${dir}/tests/*_util.cpp)
  foreach(test ${tests})
    get_filename_component(test_name ${test} NAME_WE)
    ravlin_add_test(${target}_${test_name} SOURCES ${test} ${test_helpers}
                    LIBS ${target} ${ARG_TEST_LIBS})
  endforeach()
endfunction()

# ravlin_add_gui_test(NAME SOURCES ... LIBS ...)
# One GoogleTest program for a set of widget tests, run by CTest as a single
# test under Qt's offscreen platform (one process keeps sanitizer runs short).
# The program brings its own main(), which creates the QApplication.
function(ravlin_add_gui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT RAVLIN_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ravlin_test_support Qt6::Widgets Qt6::Test
                        GTest::gtest GTest::gmock ravlin_warnings)
  target_compile_definitions(${name} PRIVATE RAVLIN_TESTDATA_DIR="${RAVLIN_TESTDATA_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  ravlin_fresh_home(${name} environment)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${environment}"
                       FIXTURES_REQUIRED ${name}_home TIMEOUT 600)
endfunction()
