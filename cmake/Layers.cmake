# The client's layers, each one static library, lowest first:
#
#   core < platform < api, tunnel, gamedetect, tray < connection < app < bridge < cli
#
# A layer names the layers it stands on; its code may include and call those and what they stand on, nothing above.
# Two checks keep it so. An include of a higher layer's header fails the build (cmake/CheckLayers.cmake, run on
# every build). And with the tests, each layer is linked alone into a small program, every object of it included,
# so a call into a higher layer fails to link.

set(TARNWICK_LAYER_TABLE "" CACHE INTERNAL "")

# tarnwick_layer(NAME SOURCES file... [BELOW layer...] [LINK target...])
function(tarnwick_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;BELOW;LINK" ${ARGN})
  add_library(tarnwick_${name} STATIC ${L_SOURCES})
  set(_below_targets "")
  foreach(below IN LISTS L_BELOW)
    list(APPEND _below_targets tarnwick_${below})
  endforeach()
  target_link_libraries(tarnwick_${name} PUBLIC ${_below_targets} ${L_LINK})
  string(REPLACE ";" "," _below "${L_BELOW}")
  set(TARNWICK_LAYER_TABLE "${TARNWICK_LAYER_TABLE};${name}:${_below}" CACHE INTERNAL "")
endfunction()

# The include check over src/ and service/, on every build.
function(tarnwick_check_layer_includes)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp
       ${CMAKE_SOURCE_DIR}/service/*.h ${CMAKE_SOURCE_DIR}/service/*.cpp
       ${CMAKE_SOURCE_DIR}/wire/*.h ${CMAKE_SOURCE_DIR}/wire/*.cpp)
  set(_stamp ${CMAKE_BINARY_DIR}/layers.checked)
  string(REPLACE ";" "|" _table "${TARNWICK_LAYER_TABLE}")
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} "-DROOT=${CMAKE_SOURCE_DIR}" "-DTABLE=${_table}" "-DSTAMP=${_stamp}"
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${_sources} ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that no layer includes a layer above it"
    VERBATIM)
  add_custom_target(tarnwick_layer_includes ALL DEPENDS ${_stamp})
endfunction()

# One program per layer with the whole layer linked in: an undefined symbol there is a call upward.
function(tarnwick_check_layer_links)
  foreach(entry IN LISTS TARNWICK_LAYER_TABLE)
    if(entry STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE ":.*" "" _layer "${entry}")
    add_executable(layer_link_${_layer} ${CMAKE_SOURCE_DIR}/cmake/layer_link_main.cpp)
    target_link_libraries(layer_link_${_layer} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tarnwick_${_layer}>")
    set_target_properties(layer_link_${_layer} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer_links)
  endforeach()
endfunction()
