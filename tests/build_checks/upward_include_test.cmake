# Copies the library's sources into WORK_DIR and shows that an include pointing up a layer is refused, with a
# message that names the file and both layers: first by the build of a folder configured before the include
# arrived, then by a fresh configure.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# Runs the command, which must fail with `expected` in its output.
function(run_refused expected)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "succeeded, but should have refused the include: ${ARGN}\n${out}\n${err}")
  endif()
  string(FIND "${out}${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "failed without the expected message \"${expected}\": ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(src "${WORK_DIR}/src")
file(MAKE_DIRECTORY "${src}")
file(COPY "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/cmake" "${SOURCE_DIR}/cli_common" "${SOURCE_DIR}/platform"
     "${SOURCE_DIR}/tools" "${SOURCE_DIR}/examples"
     DESTINATION "${src}")
set(configure ${CMAKE_COMMAND} -G "${GENERATOR}" "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}"
    -DCLI_BUILD_TESTS=OFF -S "${src}")

run(${configure} -B "${WORK_DIR}/before")

# The strings (base) reach up to the messages (msg).
file(APPEND "${src}/cli_common/cli_string.cc" "#include \"cli_common/cli_msg.h\"\n")
set(expected "cli_common/cli_string.cc (layer 1 base) includes cli_common/cli_msg.h (layer 3 msg), a layer above it")
run_refused("${expected}" ${CMAKE_COMMAND} --build "${WORK_DIR}/before" --target cli_include_check)
run_refused("${expected}" ${configure} -B "${WORK_DIR}/after")
