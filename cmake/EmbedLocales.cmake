# The interface's text catalogues (frontend/src/locales/*.json) are compiled into the client, so the program never
# reads them from disk: a build step turns them into one generated source with each file as a raw string literal.
function(tarnwick_embed_locales target locale_dir)
  file(GLOB _catalogues CONFIGURE_DEPENDS "${locale_dir}/*.json")
  set(_output "${CMAKE_BINARY_DIR}/generated/core/i18n/embedded_locales.cpp")
  set(_script "${CMAKE_SOURCE_DIR}/cmake/EmbedLocalesScript.cmake")
  add_custom_command(
    OUTPUT "${_output}"
    COMMAND ${CMAKE_COMMAND} "-DLOCALE_DIR=${locale_dir}" "-DOUTPUT=${_output}" -P "${_script}"
    DEPENDS ${_catalogues} "${_script}"
    COMMENT "Embedding text catalogues"
    VERBATIM)
  target_sources(${target} PRIVATE "${_output}")
endfunction()
