# The application's icons (assets/icons/*.svg) are compiled into the client, like the text catalogues: a build step
# turns them into one generated source with each file as a raw string literal.
function(tarnwick_embed_icons target icon_dir)
  file(GLOB _icons CONFIGURE_DEPENDS "${icon_dir}/*.svg")
  set(_output "${CMAKE_BINARY_DIR}/generated/platform/embedded_icons.cpp")
  set(_script "${CMAKE_SOURCE_DIR}/cmake/EmbedIconsScript.cmake")
  add_custom_command(
    OUTPUT "${_output}"
    COMMAND ${CMAKE_COMMAND} "-DICON_DIR=${icon_dir}" "-DOUTPUT=${_output}" -P "${_script}"
    DEPENDS ${_icons} "${_script}"
    COMMENT "Embedding icons"
    VERBATIM)
  target_sources(${target} PRIVATE "${_output}")
endfunction()
