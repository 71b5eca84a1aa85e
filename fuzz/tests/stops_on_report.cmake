# Runs a fuzz target over a folder holding one input that makes it report
# undefined behaviour, and passes when the run fails with that report and
# the input is kept in the crash folder.
#   cmake -DPROGRAM=... -DENGINE=driver|libfuzzer -DWORK=folder -P stops_on_report.cmake
set(input_text "UB and the rest of the input")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/seeds" "${WORK}/crashes")
file(WRITE "${WORK}/seeds/overflow" "${input_text}")

if(ENGINE STREQUAL "libfuzzer")
  execute_process(COMMAND "${PROGRAM}" -runs=100 "-artifact_prefix=${WORK}/crashes/" "${WORK}/seeds"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
else()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env BRIMTAL_FUZZ_ITERATIONS=100 "BRIMTAL_FUZZ_CRASH_DIR=${WORK}/crashes"
                          "${PROGRAM}" "${WORK}/seeds"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
endif()

if(status EQUAL 0)
  message(FATAL_ERROR "the run went on past undefined behaviour:\n${output}")
endif()
if(NOT output MATCHES "runtime error: signed integer overflow")
  message(FATAL_ERROR "the run failed without the sanitizer's report:\n${output}")
endif()
file(GLOB kept "${WORK}/crashes/*")
list(LENGTH kept count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the crash folder holds ${count} files, not the one input:\n${output}")
endif()
file(READ "${kept}" kept_text)
if(NOT kept_text STREQUAL input_text)
  message(FATAL_ERROR "the kept input is not the one that failed: '${kept_text}'")
endif()
