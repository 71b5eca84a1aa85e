# The libraries in layers, lowest first: a library may link or include only
# libraries listed before it, so the graph has no loop and no edge that
# points up. Test programs and test support (tests/, testing/) may reach
# higher, to compare with what a layer above makes of the same thing.
set(BRIMTAL_LAYERS
  brimtal_base
  brimtal_opus
  brimtal_core
  brimtal_image
  brimtal_formats
  brimtal_audio
  brimtal_input
  interface_types
  protocol
  confine
  decoder
  brimtal_audio_mix
  sound
  brimtal_web
  web_opener
  update
  interface_core
  draw_cpu
  dock_menu
  core
  interface
)

# Stops the configuration when a library of BRIMTAL_LIBRARIES links a
# library at or above its own layer, when one of its sources (tests and test
# support aside) includes a header of such a library, or when a library has
# no layer.
function(brimtal_check_layers)
  get_property(libraries GLOBAL PROPERTY BRIMTAL_LIBRARIES)
  set(faults "")
  foreach(library IN LISTS libraries)
    list(FIND BRIMTAL_LAYERS ${library} own)
    if(own EQUAL -1)
      string(APPEND faults "\n  ${library} has no layer in cmake/layers.cmake")
      continue()
    endif()
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${library} LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      list(FIND BRIMTAL_LAYERS "${link}" other)
      if(other GREATER_EQUAL own)
        string(APPEND faults "\n  ${library} links ${link}, which is not below it")
      endif()
    endforeach()
    file(GLOB_RECURSE sources ${CMAKE_SOURCE_DIR}/${library}/*.cpp ${CMAKE_SOURCE_DIR}/${library}/*.hpp)
    list(FILTER sources EXCLUDE REGEX "/(tests|testing)/")
    foreach(source IN LISTS sources)
      file(STRINGS ${source} includes REGEX "^#include \"[a-z_0-9]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([a-z_0-9]+)/.*" "\\1" folder "${line}")
        list(FIND BRIMTAL_LAYERS ${folder} other)
        if(other GREATER own)
          file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
          string(APPEND faults "\n  ${name} includes ${folder}, a layer above ${library}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "Libraries that reach up or around their layer:${faults}")
  endif()
endfunction()
