# Writes embedded_locales.cpp from every *.json catalogue in LOCALE_DIR. A catalogue that is not a JSON object, or
# that contains the literal's closing delimiter, stops the build.
file(GLOB _catalogues "${LOCALE_DIR}/*.json")
list(SORT _catalogues)
if(NOT _catalogues)
  message(FATAL_ERROR "read embedded locales: no *.json file in ${LOCALE_DIR}")
endif()

set(_delimiter "twlocale")
set(_entries "")
foreach(_file IN LISTS _catalogues)
  get_filename_component(_name "${_file}" NAME)
  string(REGEX REPLACE "\\.[jJ][sS][oO][nN]$" "" _code "${_name}")
  string(TOLOWER "${_code}" _code)
  file(READ "${_file}" _content)
  string(JSON _type ERROR_VARIABLE _error TYPE "${_content}")
  if(_error)
    message(FATAL_ERROR "parse embedded locale \"${_code}\": ${_error}")
  endif()
  if(NOT _type STREQUAL "OBJECT")
    message(FATAL_ERROR "parse embedded locale \"${_code}\": expected a JSON object")
  endif()
  string(FIND "${_content}" ")${_delimiter}\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "read embedded locale \"${_code}\": contains the raw string delimiter")
  endif()
  string(APPEND _entries "    {\"${_code}\", R\"${_delimiter}(${_content})${_delimiter}\"},\n")
endforeach()

file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from frontend/src/locales; edit the catalogues, not this file.

#include \"core/i18n/embedded_locales.h\"

namespace tarnwick::i18n {

namespace {
const EmbeddedLocale kCatalogues[] = {
${_entries}};
}  // namespace

std::span<const EmbeddedLocale> embeddedLocales() { return kCatalogues; }

}  // namespace tarnwick::i18n
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
