# Writes embedded_icons.cpp from every *.svg in ICON_DIR, named by file name without the extension. An icon that
# contains the literal's closing delimiter stops the build.
file(GLOB _icons "${ICON_DIR}/*.svg")
list(SORT _icons)
if(NOT _icons)
  message(FATAL_ERROR "embed icons: no *.svg file in ${ICON_DIR}")
endif()

set(_delimiter "twicon")
set(_entries "")
foreach(_file IN LISTS _icons)
  get_filename_component(_name "${_file}" NAME_WE)
  file(READ "${_file}" _content)
  string(FIND "${_content}" ")${_delimiter}\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "embed icon \"${_name}\": contains the raw string delimiter")
  endif()
  string(APPEND _entries "    {\"${_name}\", R\"${_delimiter}(${_content})${_delimiter}\"},\n")
endforeach()

file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from assets/icons; edit the pictures, not this file.

#include \"platform/app_icons.h\"

namespace tarnwick {

namespace {
const EmbeddedIcon kIcons[] = {
${_entries}};
}  // namespace

std::span<const EmbeddedIcon> embeddedIcons() { return kIcons; }

}  // namespace tarnwick
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
