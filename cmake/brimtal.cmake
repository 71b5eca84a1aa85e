# brimtal_library(NAME [DEPS lib...] [SYSTEM_DEPS target...])
#
# Builds the folder NAME as one static library named NAME from every .cpp
# below it (tests/ and main.cpp excepted), with the repository root as its
# include path so that "#include "NAME/x.hpp"" names namespace NAME::x.
# Tests: every NAME/tests/*.cpp goes into one GoogleTest program NAME_tests.
function(brimtal_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SYSTEM_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "/testing/")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY BRIMTAL_LIBRARIES ${name})

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    # Every test program counts its allocations (brimtal_base/testing).
    add_executable(${name}_tests ${tests} ${CMAKE_SOURCE_DIR}/brimtal_base/testing/allocation_counter.cpp)
    target_link_libraries(${name}_tests PRIVATE ${name} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      BRIMTAL_TESTDATA_DIR="${BRIMTAL_TESTDATA_DIR}"
      BRIMTAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      BRIMTAL_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
