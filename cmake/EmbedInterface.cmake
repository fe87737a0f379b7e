# The built interface (frontend/dist) is compiled into the client. With npm and frontend/package.json present and
# TARNWICK_BUILD_FRONTEND on, the build runs `npm run build` whenever a source of the interface changes and embeds
# what it wrote; otherwise it embeds a page saying the interface was not built, so the C++ build never needs node.
function(tarnwick_embed_interface target)
  set(_frontend "${CMAKE_SOURCE_DIR}/frontend")
  set(_output "${CMAKE_BINARY_DIR}/generated/bridge/embedded_interface.cpp")
  # Re-checked at every build: the interface's package arriving (or going) reconfigures.
  file(GLOB _package CONFIGURE_DEPENDS "${_frontend}/package.json")
  find_program(TARNWICK_NPM npm)
  if(TARNWICK_BUILD_FRONTEND AND TARNWICK_NPM AND _package)
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${_frontend}/src/*" "${_frontend}/public/*")
    file(GLOB _config CONFIGURE_DEPENDS "${_frontend}/*.json" "${_frontend}/*.html" "${_frontend}/*.ts"
                                        "${_frontend}/*.js" "${_frontend}/*.mjs")
    set(_stamp "${CMAKE_BINARY_DIR}/generated/bridge/interface-built.stamp")
    set(_script "${CMAKE_SOURCE_DIR}/cmake/BuildFrontendScript.cmake")
    add_custom_command(
      OUTPUT "${_stamp}"
      COMMAND ${CMAKE_COMMAND} "-DNPM=${TARNWICK_NPM}" "-DFRONTEND_DIR=${_frontend}" "-DSTAMP=${_stamp}" -P "${_script}"
      DEPENDS ${_sources} ${_config} "${_script}"
      COMMENT "Building the interface (npm run build)"
      VERBATIM)
    set(_root "${_frontend}/dist")
    set(_inputs "${_stamp}")
    message(STATUS "Interface: built with ${TARNWICK_NPM}")
  else()
    set(_root "${CMAKE_SOURCE_DIR}/src/bridge/interface_not_built")
    file(GLOB_RECURSE _inputs CONFIGURE_DEPENDS "${_root}/*")
    message(STATUS "Interface: not built (no npm, no frontend/package.json or TARNWICK_BUILD_FRONTEND off)")
  endif()
  add_custom_command(
    OUTPUT "${_output}"
    COMMAND tarnwick_embed_interface "${_root}" "${_output}"
    DEPENDS tarnwick_embed_interface ${_inputs}
    COMMENT "Embedding the interface"
    VERBATIM)
  target_sources(${target} PRIVATE "${_output}")
endfunction()
