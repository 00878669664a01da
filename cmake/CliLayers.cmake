# The library's layers: each one a target with its own list of files, compiled against the layers below it only,
# and a check of every include line that refuses one pointing up.
#
# cli_common/CMakeLists.txt declares the layers bottom up:
#
#     cli_layer(<name> [USES <layer>...] FILES <file>...)
#
# FILES lists every .h and .cc of the layer, relative to cli_common/ (internal headers as internal/<name>.h); a
# .cc that needs a library this build lacks is left out as cmake/CliRequires.cmake says. USES names the layers,
# declared before it, that its files build on; what those build on comes with them, and every layer builds on
# the platform (platform/, layer 0). The target is cli_common_<name>: an object library of its .cc files,
# linked to the targets of the layers it uses, or an interface library while the layer has no .cc.
# cli_layers_finish() then checks that every file of cli_common/ belongs to one layer, that cli.h includes every
# public header and no internal one, and the include lines (cmake/CliLayerRules.cmake says what each file may
# include); the same check runs again in every build before the library compiles, so that an include added
# after configuring is refused as well. Last it builds cli_common and cli_common_static from the objects of
# every layer.

set_property(GLOBAL PROPERTY CLI_LAYERS "")
set_property(GLOBAL PROPERTY CLI_LAYER_TARGETS "")
set_property(GLOBAL PROPERTY CLI_LAYER_OBJECTS "")
set_property(GLOBAL PROPERTY CLI_LAYER_LIBRARIES "")
set_property(GLOBAL PROPERTY CLI_LAYER_FILES "")

function(cli_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;FILES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "cli_layer(${name}): unexpected arguments ${arg_UNPARSED_ARGUMENTS} (USES and FILES lists)")
  endif()
  get_property(layers GLOBAL PROPERTY CLI_LAYERS)
  if(name IN_LIST layers OR name STREQUAL "platform")
    message(FATAL_ERROR "cli_layer(${name}): a layer of that name is declared already")
  endif()
  list(LENGTH layers below_count)
  math(EXPR level "${below_count} + 1")

  # What the layer's files may include: its own headers, those of the layers it uses and of what they use.
  set(allowed ${name} platform)
  set(links "")
  foreach(used ${arg_USES})
    if(NOT used IN_LIST layers)
      message(FATAL_ERROR "cli_layer(${name}) uses '${used}', which is not a layer declared before it "
        "(declared so far: ${layers})")
    endif()
    get_property(used_allowed GLOBAL PROPERTY CLI_LAYER_${used}_ALLOWED)
    list(APPEND allowed ${used_allowed})
    list(APPEND links cli_common_${used})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  if(NOT links)
    set(links cli_platform_objects)
  endif()

  set(sources "")
  foreach(f ${arg_FILES})
    set(path "${CMAKE_CURRENT_SOURCE_DIR}/${f}")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${path}")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "cli_layer(${name}) lists ${rel}, which does not exist")
    endif()
    if(NOT f MATCHES "\\.(h|cc)$")
      message(FATAL_ERROR "cli_layer(${name}) lists ${rel}: a layer holds .h and .cc files only")
    endif()
    get_property(owner GLOBAL PROPERTY CLI_FILE_LAYER_${rel})
    if(owner)
      message(FATAL_ERROR "${rel} is listed in layer ${owner} and again in layer ${name}")
    endif()
    set_property(GLOBAL PROPERTY CLI_FILE_LAYER_${rel} ${name})
    set_property(GLOBAL APPEND PROPERTY CLI_LAYER_FILES "${rel}")
    if(f MATCHES "\\.cc$")
      list(APPEND sources "${path}")
    endif()
  endforeach()
  cli_select_sources(kept libraries ${sources})

  set(target cli_common_${name})
  if(kept)
    add_library(${target} OBJECT ${kept})
    target_link_libraries(${target} PUBLIC ${links} ${libraries})
    cli_target_defaults(${target})
    set_property(GLOBAL APPEND PROPERTY CLI_LAYER_OBJECTS "$<TARGET_OBJECTS:${target}>")
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${links})
  endif()

  set_property(GLOBAL APPEND PROPERTY CLI_LAYERS ${name})
  set_property(GLOBAL APPEND PROPERTY CLI_LAYER_TARGETS ${target})
  set_property(GLOBAL APPEND PROPERTY CLI_LAYER_LIBRARIES ${libraries})
  set_property(GLOBAL PROPERTY CLI_LAYER_${name}_LEVEL ${level})
  set_property(GLOBAL PROPERTY CLI_LAYER_${name}_ALLOWED ${allowed})
endfunction()

# Checks the layers as a whole, writes the map that the include check reads, runs the check and builds the
# libraries that an outside component links. Called once, after the last cli_layer().
function(cli_layers_finish)
  get_property(layers GLOBAL PROPERTY CLI_LAYERS)
  get_property(layer_files GLOBAL PROPERTY CLI_LAYER_FILES)
  set(umbrella cli_common/cli.h)

  # A file of the library that no layer lists would silently stay out of the build.
  file(GLOB present CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
    "${PROJECT_SOURCE_DIR}/cli_common/*.h" "${PROJECT_SOURCE_DIR}/cli_common/*.cc"
    "${PROJECT_SOURCE_DIR}/cli_common/internal/*.h" "${PROJECT_SOURCE_DIR}/cli_common/internal/*.cc")
  foreach(rel ${present})
    if(NOT rel IN_LIST layer_files AND NOT rel STREQUAL umbrella)
      message(FATAL_ERROR "${rel} belongs to no layer: list it in the cli_layer() of its layer in "
        "cli_common/CMakeLists.txt")
    endif()
  endforeach()

  # The public headers are what is installed and what cli.h includes; internal ones are neither.
  set(public "")
  set(internal "")
  foreach(rel ${layer_files})
    if(rel MATCHES "^cli_common/internal/.*\\.h$")
      list(APPEND internal "${rel}")
    elseif(rel MATCHES "\\.h$")
      list(APPEND public "${rel}")
    endif()
  endforeach()
  file(READ "${PROJECT_SOURCE_DIR}/${umbrella}" umbrella_text)
  foreach(rel ${public})
    if(NOT umbrella_text MATCHES "#include \"${rel}\"")
      message(FATAL_ERROR "${umbrella} does not include ${rel}")
    endif()
  endforeach()
  foreach(rel ${internal})
    if(umbrella_text MATCHES "#include \"${rel}\"")
      message(FATAL_ERROR "${umbrella} includes the internal header ${rel}, which is not installed")
    endif()
  endforeach()
  list(TRANSFORM public PREPEND "${PROJECT_SOURCE_DIR}/")
  set_property(GLOBAL PROPERTY CLI_PUBLIC_HEADERS "${PROJECT_SOURCE_DIR}/${umbrella}" ${public})

  # The map of layers and files for the include check, which also runs on its own at build time.
  file(GLOB platform_files CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
    "${PROJECT_SOURCE_DIR}/platform/*/*.h" "${PROJECT_SOURCE_DIR}/platform/*/*.cc")
  set(map "# Written by cmake/CliLayers.cmake: the layers and their files, for cmake/CliLayerRules.cmake.\n")
  string(APPEND map "set(CLI_LAYERS \"${layers}\")\n")
  string(APPEND map "set(CLI_LAYER_platform_LEVEL 0)\nset(CLI_LAYER_platform_ALLOWED platform)\n")
  foreach(name ${layers})
    get_property(level GLOBAL PROPERTY CLI_LAYER_${name}_LEVEL)
    get_property(allowed GLOBAL PROPERTY CLI_LAYER_${name}_ALLOWED)
    string(APPEND map "set(CLI_LAYER_${name}_LEVEL ${level})\nset(CLI_LAYER_${name}_ALLOWED \"${allowed}\")\n")
  endforeach()
  foreach(rel ${layer_files})
    get_property(owner GLOBAL PROPERTY CLI_FILE_LAYER_${rel})
    string(APPEND map "set(CLI_FILE_LAYER_${rel} ${owner})\n")
  endforeach()
  string(APPEND map "set(CLI_UMBRELLA_HEADER ${umbrella})\n")
  string(APPEND map "set(CLI_CHECKED_FILES \"${layer_files};${umbrella};${platform_files}\")\n")
  set(map_file "${PROJECT_BINARY_DIR}/cli_layers.cmake")
  file(CONFIGURE OUTPUT "${map_file}" CONTENT "${map}")

  include("${PROJECT_SOURCE_DIR}/cmake/CliLayerRules.cmake")
  cli_check_includes("${PROJECT_SOURCE_DIR}" "${map_file}" errors)
  if(errors)
    message(FATAL_ERROR "${errors}")
  endif()

  set(checked ${layer_files} ${umbrella} ${platform_files})
  list(TRANSFORM checked PREPEND "${PROJECT_SOURCE_DIR}/")
  set(stamp "${PROJECT_BINARY_DIR}/cli_include_check.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DMAP=${map_file}" "-DSTAMP=${stamp}"
      -P "${PROJECT_SOURCE_DIR}/cmake/CliLayerRules.cmake"
    DEPENDS ${checked} "${map_file}" "${PROJECT_SOURCE_DIR}/cmake/CliLayerRules.cmake"
    COMMENT "Checking the include lines of the library's layers"
    VERBATIM)
  add_custom_target(cli_include_check DEPENDS "${stamp}")
  get_property(targets GLOBAL PROPERTY CLI_LAYER_TARGETS)
  foreach(t cli_platform_objects ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${t} cli_include_check)
    endif()
  endforeach()

  get_property(objects GLOBAL PROPERTY CLI_LAYER_OBJECTS)
  get_property(libraries GLOBAL PROPERTY CLI_LAYER_LIBRARIES)
  list(REMOVE_DUPLICATES libraries)
  add_library(cli_common SHARED ${objects})
  target_link_libraries(cli_common PUBLIC cli_platform ${libraries})
  add_library(cli_common_static STATIC ${objects})
  target_link_libraries(cli_common_static PUBLIC cli_platform_static ${libraries})
  set_target_properties(cli_common_static PROPERTIES OUTPUT_NAME cli_common)
  set_target_properties(cli_common PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  set_property(GLOBAL PROPERTY CLI_COMMON_LIBRARIES ${libraries})
endfunction()
