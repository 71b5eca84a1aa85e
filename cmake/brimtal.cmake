# brimtal_library(NAME [DEPS lib...] [SYSTEM_DEPS target...])
#
# Builds the folder NAME as one static library named NAME from every .cpp
# below it (tests/ and main.cpp excepted), with the repository root as its
# include path so that "#include "NAME/x.hpp"" names namespace NAME::x.
# Tests: every NAME/tests/*.cpp goes into one GoogleTest program NAME_tests
# (compiled as brimtal_test_compile_options says).
#
# With BRIMTAL_UNITY the library is compiled in unity batches: each batch
# is one translation unit that includes BRIMTAL_UNITY_BATCH_SIZE of its
# .cpp files, so the headers they share are parsed and their inline code
# compiled once a batch instead of once a file. So the files of one library
# never define the same name twice in one namespace, not even in unnamed
# namespaces (a helper two files need lives in a header), and a `using
# namespace` stays inside the file's own namespace. Every file still
# includes what it uses: BRIMTAL_UNITY=OFF builds each file alone. The test
# programs are batched too (BRIMTAL_UNITY_TESTS, below).
function(brimtal_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SYSTEM_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "/testing/")
  if(sources)
    add_library(${name} STATIC ${sources})
    if(BRIMTAL_UNITY)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                            UNITY_BUILD_BATCH_SIZE ${BRIMTAL_UNITY_BATCH_SIZE})
    endif()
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
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} brimtal_allocation_counter
                          GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      BRIMTAL_TESTDATA_DIR="${BRIMTAL_TESTDATA_DIR}"
      BRIMTAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      BRIMTAL_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    brimtal_test_compile_options(${name}_tests)
    # The tests the folder names in ${name}_SERIAL_TESTS need a processor
    # for themselves (a process that must keep one busy for a while, or
    # one starved of it on purpose): another test beside them takes their
    # share. They run in one entry of their own that ctest runs alone
    # (RUN_SERIAL), and in no other entry.
    set(serial "")
    if(DEFINED ${name}_SERIAL_TESTS)
      set(serial ${${name}_SERIAL_TESTS})
    endif()
    # The tests the folder names in ${name}_UNSANITIZED_TESTS time a
    # process on the processor: the sanitizer build runs none of them, the
    # optimised build runs them. `excluded` is what the other entries leave
    # out, `serial_filter` what the serial entry runs.
    set(excluded "${serial}")
    set(serial_filter "${serial}")
    if(BRIMTAL_SANITIZE AND DEFINED ${name}_UNSANITIZED_TESTS)
      if(excluded)
        set(excluded "${excluded}:${${name}_UNSANITIZED_TESTS}")
      else()
        set(excluded "${${name}_UNSANITIZED_TESTS}")
      endif()
      if(serial)
        set(serial_filter "${serial}-${${name}_UNSANITIZED_TESTS}")
      endif()
    endif()
    if(BRIMTAL_TEST_EACH_CASE)
      if(excluded)
        gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 TEST_FILTER -${excluded}
                             TEST_LIST ${name}_shared_tests
                             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        if(serial)
          gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 TEST_FILTER ${serial_filter}
                               TEST_LIST ${name}_serial_tests PROPERTIES RUN_SERIAL TRUE
                               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        endif()
      else()
        gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
                             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      endif()
    else()
      # A slow program runs as the ${name}_TEST_SHARDS entries the folder
      # asks for. The tests the folder names in ${name}_SEPARATE_TESTS (slow
      # tests of whole processes) form entries of their own beside them, as
      # many as ${name}_SEPARATE_SHARDS says.
      foreach(count ${name}_TEST_SHARDS ${name}_SEPARATE_SHARDS)
        if(NOT DEFINED ${count})
          set(${count} 1)
        endif()
      endforeach()
      # GoogleTest's filter: the patterns before the one "-", less those
      # after it.
      set(leave_out "")
      set(but_not "")
      if(excluded)
        set(leave_out ":${excluded}")
        set(but_not "-${excluded}")
      endif()
      if(DEFINED ${name}_SEPARATE_TESTS)
        brimtal_add_test_program(${name} ${name}_tests ${${name}_TEST_SHARDS}
                                 --gtest_filter=-${${name}_SEPARATE_TESTS}${leave_out})
        # Of those, the tests named in ${name}_LONG_TESTS (ones that wait a
        # minute or more for what a recording brings late) run one an
        # entry: GoogleTest shares out tests by their place in the program,
        # and the three longest fell in one share, which ended minutes
        # after the others while the processors idled.
        if(DEFINED ${name}_LONG_TESTS)
          string(REPLACE ":" ";" long_list "${${name}_LONG_TESTS}")
          list(LENGTH long_list long_count)
          if(but_not)
            set(but_not "${but_not}:${${name}_LONG_TESTS}")
          else()
            set(but_not "-${${name}_LONG_TESTS}")
          endif()
          brimtal_add_test_program(${name} ${name}_long_tests ${long_count}
                                   --gtest_filter=${${name}_LONG_TESTS})
        endif()
        brimtal_add_test_program(${name} ${name}_process_tests ${${name}_SEPARATE_SHARDS}
                                 --gtest_filter=${${name}_SEPARATE_TESTS}${but_not})
      elseif(excluded)
        brimtal_add_test_program(${name} ${name}_tests ${${name}_TEST_SHARDS}
                                 --gtest_filter=-${excluded})
      else()
        brimtal_add_test_program(${name} ${name}_tests ${${name}_TEST_SHARDS})
      endif()
      if(serial)
        brimtal_add_test_program(${name} ${name}_serial_tests 1 --gtest_filter=${serial_filter})
        set_tests_properties(${name}_serial_tests PROPERTIES RUN_SERIAL TRUE)
      endif()
      brimtal_order_test_entries(${name})
    endif()
  endif()
endfunction()

# brimtal_order_test_entries(NAME)
#
# The order in which ctest starts NAME's entries, given as their COST (ctest
# starts the costliest first; without a COST it starts entries in the order
# they were declared, or after a run by the times that run took, which a
# fresh clone does not have). The entry that runs alone goes first: ctest
# starts such an entry only when no other runs, so declared among the others
# it waited for every other entry to end, the last of them on one processor
# while the other idled. The longest tests, one an entry, come next, then the
# process tests' shares, so that the short entries fill the processors at
# the end.
#
# scripts/test runs four entries at once for each job, and an entry counts
# as the share of a processor it keeps busy (ctest's PROCESSORS, in
# quarters): the longest tests wait (an eighth of a processor each), and
# count as one; in the optimised build the other tests of whole processes
# mostly wait too (a share of the window's tests used under half a
# processor), and count as two; in the sanitizer build they keep a
# processor busy, and count as four. The short entries of other folders
# (the fuzz targets' seeds) count as one.
function(brimtal_order_test_entries name)
  get_property(entries DIRECTORY PROPERTY TESTS)
  set(weight 2)
  if(BRIMTAL_SANITIZE)
    set(weight 4)
  endif()
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^${name}_long_tests(_[0-9]+)?$")
      set_tests_properties(${entry} PROPERTIES PROCESSORS ${weight})
    endif()
    if(entry STREQUAL "${name}_serial_tests")
      set_tests_properties(${entry} PROPERTIES COST 2000)
    elseif(entry MATCHES "^${name}_long_tests(_[0-9]+)?$")
      set_tests_properties(${entry} PROPERTIES COST 1500)
    elseif(entry MATCHES "^${name}_process_tests(_[0-9]+)?$")
      set_tests_properties(${entry} PROPERTIES COST 1000)
    endif()
  endforeach()
endfunction()

# brimtal_test_programs(TESTS PROGRAM...)
#
# The programs that the test program TESTS starts while it runs (the
# programs under test, stand-ins and tools): built whenever TESTS is, before
# it is linked. Not with add_dependencies, which holds back every file of
# TESTS until each such program is linked (Ninja orders a target's
# compilation after the targets it depends on): the largest test files were
# compiled last, on one processor while the other idled, about a minute in
# each build of CI on two processors.
function(brimtal_test_programs tests)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${tests} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()

# brimtal_untraced_comparisons(TARGET [FILES file...])
#
# In the libFuzzer build, compiles TARGET (or only FILES of it) without
# comparison tracing. Meant for sample and pixel loops: their bounds are
# compared thousands of times an input, which cost most of a fuzzed input's
# time while giving the fuzzer no value to solve. Their edges are still
# counted, so a new path through them is still a new input. Files named
# here are built on their own, outside the unity batches.
function(brimtal_untraced_comparisons target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  if(NOT BRIMTAL_FUZZ)
    return()
  endif()
  if(ARG_FILES)
    set_source_files_properties(${ARG_FILES} TARGET_DIRECTORY ${target} PROPERTIES
      COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp SKIP_UNITY_BUILD_INCLUDE ON)
  else()
    target_compile_options(${target} PRIVATE -fno-sanitize-coverage=trace-cmp)
  endif()
endfunction()

# brimtal_add_test_program(NAME ENTRY SHARDS [ARGUMENTS...])
#
# Runs the test program NAME_tests as ctest entry ENTRY, or as SHARDS
# entries ENTRY_1.. that each run a share of its tests (GoogleTest's
# sharding), so that ctest runs them side by side. Each program starts once
# instead of once a test: starting a program cost more than most of its
# tests. Its output lists only the failures, each by its test's name, which
# ctest --output-on-failure prints.
function(brimtal_add_test_program name entry shards)
  set(command ${name}_tests --gtest_brief=1 ${ARGN})
  if(shards EQUAL 1)
    add_test(NAME ${entry} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    add_test(NAME ${entry}_${number} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${entry}_${number} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# How test programs are compiled. Most of a clean build's time went into
# optimising the test files' own code (GoogleTest's macros expand to much
# code): they are compiled with -Og, while the libraries they test keep the
# build type's optimisation, so the tests still check the code users run.
# GoogleTest and the standard headers every test file uses are precompiled
# once for all test programs (BRIMTAL_PCH=OFF builds without them, and so
# checks that every file includes what it uses).
#
# Full debug information doubled the time to compile a test file; the tests
# keep none in the optimised build and line tables (enough for sanitizer
# reports) in the Debug build.
#
# The test files are also compiled several at a time as one unity file
# (BRIMTAL_UNITY_TESTS=OFF compiles each alone): most of a test file's time
# went into the shared project headers, which a batch parses and instantiates
# once. Batches of 16 took a quarter less CPU than batches of 8 in the
# sanitizer build. Each test file keeps its own helpers in a namespace named
# after it, so that files batched together do not clash.
option(BRIMTAL_UNITY_TESTS "Compile the test programs' files in batches (unity build)" ON)
set(BRIMTAL_UNITY_TESTS_BATCH_SIZE 16 CACHE STRING "Test files a test program's unity batch joins")
function(brimtal_test_compile_options target)
  if(BRIMTAL_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BRIMTAL_UNITY_TESTS_BATCH_SIZE})
  endif()
  brimtal_test_flags(${target})
  if(BRIMTAL_PCH)
    target_precompile_headers(${target} REUSE_FROM brimtal_test_pch)
  endif()
endfunction()

# The flags every test program and the shared precompiled header have alike
# (a precompiled header is used only where they match). -pthread defines
# _REENTRANT, which the system headers read, and some test programs get it
# from their libraries' flags: all have it.
function(brimtal_test_flags target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og> $<$<NOT:$<CONFIG:Debug>>:-g0> $<$<CONFIG:Debug>:-g1> -pthread)
  # In the sanitizer build the test files leave out UBSan's three costliest
  # checks (dynamic types, alignment, null pointers: a null pointer still
  # stops the test under ASan), which took a fifth of a test file's compile
  # time. The libraries' own files keep every check. The test files are not
  # optimised there and keep no line tables (together a third of their
  # compile time; the libraries are optimised lightly, which compiles them
  # faster): a report names the test's function, and the libraries' frames
  # keep their lines.
  if(BRIMTAL_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr,alignment,null -O0 -g0)
  endif()
  if(BRIMTAL_PCH)
    # With the headers precompiled, g++ 12 reports its known false
    # out-of-bounds copies inside std::string's operator+.
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  endif()
endfunction()

# GoogleTest and the standard headers every test file uses, precompiled once
# for all the test programs.
if(BRIMTAL_PCH)
  # (CMake precompiles a header only for a target with a source file.)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/brimtal_test_pch.cpp CONTENT "// The shared precompiled header's own file: empty.\n")
  add_library(brimtal_test_pch OBJECT ${CMAKE_BINARY_DIR}/generated/brimtal_test_pch.cpp)
  target_link_libraries(brimtal_test_pch PRIVATE GTest::gtest)
  brimtal_test_flags(brimtal_test_pch)
  target_precompile_headers(brimtal_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <array> <cstdint> <memory> <optional> <span>
    <string> <string_view> <variant> <vector>)
endif()

# The allocation counter (it replaces operator new for the whole program) is
# compiled once and linked into every test program.
add_library(brimtal_allocation_counter OBJECT ${CMAKE_SOURCE_DIR}/brimtal_base/testing/allocation_counter.cpp)
target_include_directories(brimtal_allocation_counter PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(brimtal_allocation_counter PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og> $<$<NOT:$<CONFIG:Debug>>:-g0> $<$<CONFIG:Debug>:-g1>)

# brimtal_program(NAME SOURCES... [DEPS lib...])
#
# One of brimtal's programs (brimtal, brimtal-decoder, ...). Any executable a
# folder adds, through this or add_executable, is collected as a program by
# brimtal_collect_programs below.
function(brimtal_program name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# The target `programs` builds the shipped programs (brimtal and its
# brimtal-* helpers) and nothing else: it is what the run command builds.
# Every executable of the tree except the test programs (NAME_tests), the
# benchmarks (bench_*) and the fuzz targets (fuzz_*) is written into bin/ of
# the build folder, since the launcher starts the others from its own folder
# and the tests start their peers from there; the peers are built by the test
# programs that use them.
function(brimtal_collect_programs dir)
  if(NOT TARGET programs)
    add_custom_target(programs)
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND NOT target MATCHES "(_tests$|^bench_|^fuzz_)")
      set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
      # The shipped programs (not the test peers) are installed together,
      # for the same reason: see the install rules below.
      if(target MATCHES "^brimtal(-|$)")
        add_dependencies(programs ${target})
        install(TARGETS ${target} RUNTIME DESTINATION ${BRIMTAL_INSTALL_PROGRAM_DIR})
      else()
        # The tests' peers and tools are compiled as the test files are
        # (lightly optimised, without line tables, and in the sanitizer
        # build unoptimised and without UBSan's three costliest checks);
        # the libraries they link keep the build's flags and every check.
        brimtal_test_flags(${target})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    brimtal_collect_programs(${subdir})
  endforeach()
endfunction()

# `cmake --install build [--prefix P]` puts the programs together in
# P/libexec/brimtal (the launcher finds its helpers and the sandbox runner
# beside its own executable, as in the build folder's bin/) and links
# P/bin/brimtal to the launcher there. The fonts are built into the programs.
include(GNUInstallDirs)
set(BRIMTAL_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/brimtal)
function(brimtal_install_launcher_link)
  install(CODE "
    set(bin_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin_dir}\")
    file(RELATIVE_PATH target \"/${CMAKE_INSTALL_BINDIR}\" \"/${BRIMTAL_INSTALL_PROGRAM_DIR}/brimtal\")
    message(STATUS \"Installing: \${bin_dir}/brimtal -> \${target}\")
    file(CREATE_LINK \"\${target}\" \"\${bin_dir}/brimtal\" SYMBOLIC)
  ")
endfunction()
