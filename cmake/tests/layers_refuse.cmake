# Runs the layers' check as a process on the small tree beside this file,
# whose library low reaches up to high (or to a folder that is no library)
# in every form an include can take, and passes when the check refuses
# naming each of those files and none of the others.
#   cmake -DSCRIPT=cmake/layers.cmake -DFIXTURE=cmake/tests/layers -P layers_refuse.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -DLAYERS=low,high -P ${SCRIPT}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree whose lower library reaches up:\n${output}")
endif()
set(refused
  "low/plain.hpp: #include \"high/high.hpp\" reaches high"
  "low/angle.hpp: #include <high/high.hpp> reaches high"
  "low/relative.cpp: #include \"../high/high.hpp\" reaches high"
  "low/nested/deeper.hpp: #include \"../../high/high.hpp\" reaches high"
  "low/spaced.hpp: #  include \"high/high.hpp\" reaches high"
  "low/spaced.hpp: #\tinclude<high/high.hpp> reaches high"
  "low/indented.cpp: #include \"high/high.hpp\" reaches high"
  "low/around.hpp: #include \"assets/asset.hpp\" reaches assets")
foreach(fault IN LISTS refused)
  string(FIND "${output}" "${fault}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not refuse ${fault}:\n${output}")
  endif()
endforeach()
foreach(allowed IN ITEMS high/high.hpp low/fine.hpp low/fine_too.hpp low/tests/ low/testing/ assets/asset.hpp)
  string(FIND "${output}" "${allowed}:" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check refused ${allowed}, which keeps to its layer:\n${output}")
  endif()
endforeach()
