# Builds the interface into frontend/dist: installs its packages first when node_modules is missing (from the lock
# file when there is one), then runs its "build" script. A failure stops the build: the interface exists but is
# broken.
if(NOT EXISTS "${FRONTEND_DIR}/node_modules")
  if(EXISTS "${FRONTEND_DIR}/package-lock.json")
    set(_install ci)
  else()
    set(_install install)
  endif()
  execute_process(COMMAND "${NPM}" ${_install} --no-audit --no-fund WORKING_DIRECTORY "${FRONTEND_DIR}"
                  RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "npm ${_install} failed in ${FRONTEND_DIR} (${_result})")
  endif()
endif()
execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${FRONTEND_DIR}" RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${FRONTEND_DIR} (${_result})")
endif()
if(NOT EXISTS "${FRONTEND_DIR}/dist/index.html")
  message(FATAL_ERROR "npm run build wrote no dist/index.html in ${FRONTEND_DIR}")
endif()
file(TOUCH "${STAMP}")
