# GoogleTest: the installed package natively; built from the sources in
# /usr/src/googletest when cross-compiling (the host's libraries are of the
# wrong architecture) or when no package is installed. Without either, the
# tests are left out (FIXLOG_BUILD_TESTS turns OFF for this configuration)
# with one line naming the package that would add them; the library and the
# tools build as before.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
endif()
set(FIXLOG_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT TARGET GTest::gtest_main AND NOT EXISTS ${FIXLOG_GTEST_SOURCE}/CMakeLists.txt)
  message(STATUS "fixlog: tests are not built: GoogleTest not found (Debian package: libgtest-dev)")
  set(FIXLOG_BUILD_TESTS OFF)
  return()
endif()
enable_testing()
if(NOT TARGET GTest::gtest_main)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${FIXLOG_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)  # GoogleTest 1.12 defines these itself
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
include(GoogleTest)

# fixlog_tests(<name> [LIBS <targets>...])
#
# Every *_test.cpp of the calling folder becomes one test program,
# <name>_tests, whose tests are registered with CTest one by one. Under a
# cross-compiling emulator the tests are listed when they run, not at build.
function(fixlog_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${T_LIBS} test_support GTest::gtest_main fixlog_options)
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT 300)
endfunction()
