# Installs BUILD_DIR into WORK_DIR/prefix, checks that no internal header went with it, then builds the consumer
# with find_package and with pkg-config and runs each program. Any failing step fails the test.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# Internal headers stay in the source tree: none is installed, and the public ones compile without them.
file(GLOB_RECURSE internal RELATIVE "${prefix}" "${prefix}/include/*internal*")
if(internal)
  message(FATAL_ERROR "internal headers were installed: ${internal}")
endif()
if(NOT EXISTS "${prefix}/include/cli_common/cli.h" OR NOT EXISTS "${prefix}/include/platform/quix/quix.h")
  message(FATAL_ERROR "the public headers were not installed under ${prefix}/include")
endif()

# find_package, both libraries.
run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK_DIR}/consumer" -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer")
run("${WORK_DIR}/consumer/consumer_static")
run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${prefix}/lib" "${WORK_DIR}/consumer/consumer_shared")

# pkg-config, from wherever the prefix lies.
file(GLOB pc_file "${prefix}/lib*/pkgconfig/cli_common.pc" "${prefix}/lib/*/pkgconfig/cli_common.pc")
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${pc_dir}" pkg-config --cflags --libs cli_common
                RESULT_VARIABLE rc OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know cli_common")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 "${CONSUMER_DIR}/main.cc" -o "${WORK_DIR}/consumer_pc" ${flags})
run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${prefix}/lib" "${WORK_DIR}/consumer_pc")
