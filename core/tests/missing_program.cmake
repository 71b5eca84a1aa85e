# Runs one end-to-end test with a PATH that holds the programs of KEEP but
# not HIDDEN, and passes when the test skips naming HIDDEN by default and
# fails naming it under BRIMTAL_REQUIRE_TESTDATA=1 (as in CI).
#   cmake -DPROGRAM=core_tests -DFILTER=Suite.Test -DHIDDEN=xdotool -DKEEP=Xvfb -DWORK=folder
#         -P missing_program.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bin")
foreach(name IN LISTS KEEP)
  find_program(found_${name} ${name} NO_CACHE)
  if(NOT found_${name})
    message(FATAL_ERROR "${name} is not installed (scripts/setup installs it)")
  endif()
  file(CREATE_LINK "${found_${name}}" "${WORK}/bin/${name}" SYMBOLIC)
endforeach()

set(named "missing program ${HIDDEN} ")
foreach(required IN ITEMS 0 1)
  if(required)
    set(variable "BRIMTAL_REQUIRE_TESTDATA=1")
  else()
    set(variable "--unset=BRIMTAL_REQUIRE_TESTDATA")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${variable} "PATH=${WORK}/bin"
                          "${PROGRAM}" "--gtest_filter=${FILTER}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "${named}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the run does not name the missing ${HIDDEN}:\n${output}")
  endif()
  if(required AND status EQUAL 0)
    message(FATAL_ERROR "with BRIMTAL_REQUIRE_TESTDATA=1 the run passed without ${HIDDEN}:\n${output}")
  endif()
  if(NOT required AND (NOT status EQUAL 0 OR NOT output MATCHES "SKIPPED"))
    message(FATAL_ERROR "without BRIMTAL_REQUIRE_TESTDATA the run did not skip:\n${output}")
  endif()
endforeach()
