# The libraries in layers, lowest first: a library may link or include only
# libraries listed before it, so the graph has no loop and no edge that
# points up. Test programs and test support (tests/, testing/) may reach
# higher, to compare with what a layer above makes of the same thing.
#
# Configuring checks the links; the includes are checked by every build
# (the target `layers`, part of `all`) and by the test `layers_of_the_tree`,
# which run this file as a script:
#   cmake [-DSOURCE_DIR=folder] [-DLAYERS=a,b,...] [-DSTAMP=file] -P cmake/layers.cmake
# reads every include of every source file of every library below
# SOURCE_DIR (the checkout by default), the layers given or the ones below,
# and stops naming each file that reaches up or around its layer; STAMP is
# written when none does.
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

# The source files of a library's folder the layers hold to: every C++ file
# but its tests and test support, relative to the root.
function(brimtal_layer_sources root library result)
  file(GLOB_RECURSE sources RELATIVE ${root} ${root}/${library}/*.cpp ${root}/${library}/*.hpp
       ${root}/${library}/*.cc ${root}/${library}/*.h ${root}/${library}/*.ipp ${root}/${library}/*.inc)
  list(FILTER sources EXCLUDE REGEX "(^|/)(tests|testing)/")
  list(SORT sources)
  set(${result} ${sources} PARENT_SCOPE)
endfunction()

# Every include of the libraries' sources that reaches a library at or above
# the including one's layer, or a folder of the tree that is no library, as
# lines of text. An include is read in every form the compiler takes: with
# quotes or angle brackets, any space before and after the '#', and a path
# relative to the including file ("../other/x.hpp") as well as one from the
# root. A path in angle brackets that names no file of the tree is the
# system's (<sound/asound.h> is not the sound library's).
function(brimtal_layer_faults root layers result)
  set(faults "")
  foreach(library IN LISTS layers)
    list(FIND layers ${library} own)
    brimtal_layer_sources(${root} ${library} sources)
    foreach(source IN LISTS sources)
      get_filename_component(folder ${root}/${source} DIRECTORY)
      file(STRINGS ${root}/${source} lines ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line IN LISTS lines)
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
          continue()
        endif()
        set(kind "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        # Where the compiler finds it: beside the including file first for
        # quotes, else from the root.
        set(found "")
        if(kind STREQUAL "\"")
          cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE beside)
          if(name MATCHES "^\\.\\.?/" OR EXISTS ${beside})
            set(found ${beside})
          endif()
        endif()
        if(found STREQUAL "")
          cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${root} NORMALIZE OUTPUT_VARIABLE found)
          if(kind STREQUAL "<" AND NOT EXISTS ${found})
            continue()
          endif()
        endif()
        file(RELATIVE_PATH path ${root} ${found})
        if(NOT path MATCHES "^([^/.][^/]*)/")
          continue() # outside the tree, or a file at its top
        endif()
        set(reached ${CMAKE_MATCH_1})
        if(reached STREQUAL library)
          continue()
        endif()
        string(STRIP "${line}" written)
        list(FIND layers ${reached} other)
        if(other GREATER own)
          list(APPEND faults "${source}: ${written} reaches ${reached}, a layer above ${library}")
        elseif(other EQUAL -1 AND IS_DIRECTORY ${root}/${reached})
          list(APPEND faults "${source}: ${written} reaches ${reached}, which is no library below ${library}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${result} ${faults} PARENT_SCOPE)
endfunction()

# Stops the configuration when a library of BRIMTAL_LIBRARIES links a
# library at or above its own layer, or when a library has no layer.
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
  endforeach()
  if(faults)
    message(FATAL_ERROR "Libraries that reach up or around their layer:${faults}")
  endif()
endfunction()

# The includes' check as a step of every build, run again when a library's
# source changes, and as tests: of the checkout, and of a small tree whose
# lower library reaches up in every form an include can take.
function(brimtal_add_layers_check)
  set(sources "")
  foreach(library IN LISTS BRIMTAL_LAYERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${library}/*.cpp
         ${CMAKE_SOURCE_DIR}/${library}/*.hpp ${CMAKE_SOURCE_DIR}/${library}/*.cc ${CMAKE_SOURCE_DIR}/${library}/*.h
         ${CMAKE_SOURCE_DIR}/${library}/*.ipp ${CMAKE_SOURCE_DIR}/${library}/*.inc)
    list(APPEND sources ${found})
  endforeach()
  set(script ${CMAKE_SOURCE_DIR}/cmake/layers.cmake)
  set(stamp ${CMAKE_BINARY_DIR}/layers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp} -P ${script}
    DEPENDS ${sources} ${script}
    COMMENT "Checking that every library includes only the layers below it"
    VERBATIM)
  add_custom_target(layers ALL DEPENDS ${stamp})
  add_test(NAME layers_of_the_tree COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${script})
  add_test(NAME layers_refuse_every_form_of_include
    COMMAND ${CMAKE_COMMAND} -DSCRIPT=${script} -DFIXTURE=${CMAKE_SOURCE_DIR}/cmake/tests/layers
            -P ${CMAKE_SOURCE_DIR}/cmake/tests/layers_refuse.cmake)
endfunction()

# Run as a script: the includes' check.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE_DIR)
    get_filename_component(SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
  endif()
  if(LAYERS)
    string(REPLACE "," ";" BRIMTAL_LAYERS "${LAYERS}")
  endif()
  brimtal_layer_faults(${SOURCE_DIR} "${BRIMTAL_LAYERS}" faults)
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Libraries that reach up or around their layer:\n  ${text}")
  endif()
  if(STAMP)
    file(TOUCH ${STAMP})
  endif()
endif()
