# What a file of the library or the platform may include, checked on its include lines. The map of layers and
# files is written by cmake/CliLayers.cmake at configure time.
#
# An include in double quotes names a header from the repository root, and:
# - a file of a layer includes headers of its own layer, of the layers it builds on and of the platform
#   (layer 0); a platform file includes platform headers only;
# - cli_common/cli.h, the umbrella, is for components: no file of the library includes it;
# - an installed header (a header of cli_common/ outside internal/, or of platform/ not named *_internal.h)
#   includes no internal one, which an installed copy could not find;
# - platform/<family>/<name>_internal.h is included from platform/<family>/ only.
# Includes in angle brackets (system and third-party headers) are not checked.
#
# Included by cmake/CliLayers.cmake for cli_check_includes(); run as a script
# (cmake -DSOURCE_DIR=... -DMAP=... -DSTAMP=... -P CliLayerRules.cmake) it checks the same and touches STAMP
# when nothing is wrong, so that the build checks include lines added after configuring.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(_cli_layer_name out layer)
  set(${out} "layer ${CLI_LAYER_${layer}_LEVEL} ${layer}" PARENT_SCOPE)
endfunction()

# Sets `out_errors` to one line per refused include in the files of MAP (empty when every include is fine).
function(cli_check_includes source_dir map out_errors)
  include("${map}")
  set(errors "")
  foreach(rel ${CLI_CHECKED_FILES})
    if(rel MATCHES "^platform/")
      set(layer platform)
    elseif(rel STREQUAL CLI_UMBRELLA_HEADER)
      continue()
    else()
      set(layer "${CLI_FILE_LAYER_${rel}}")
    endif()
    set(installed FALSE)
    if(rel MATCHES "^cli_common/[^/]+\\.h$" OR (rel MATCHES "^platform/.*\\.h$" AND NOT rel MATCHES "_internal\\.h$"))
      set(installed TRUE)
    endif()
    get_filename_component(folder "${rel}" DIRECTORY)
    _cli_layer_name(layer_name ${layer})

    file(STRINGS "${source_dir}/${rel}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
      if(inc STREQUAL CLI_UMBRELLA_HEADER)
        string(CONCAT e "${rel} (${layer_name}) includes ${inc}, the umbrella header for components: "
          "include the headers it needs instead")
        list(APPEND errors "${e}")
        continue()
      endif()
      if(DEFINED CLI_FILE_LAYER_${inc})
        set(target "${CLI_FILE_LAYER_${inc}}")
      elseif(inc MATCHES "^platform/[^/]+/[^/]+\\.h$" AND EXISTS "${source_dir}/${inc}")
        set(target platform)
      else()
        string(CONCAT e "${rel} (${layer_name}) includes \"${inc}\", which is no header of the library's layers or "
          "of the platform (headers are named from the repository root: \"cli_common/...\", \"platform/...\")")
        list(APPEND errors "${e}")
        continue()
      endif()
      if(NOT target IN_LIST CLI_LAYER_${layer}_ALLOWED)
        _cli_layer_name(target_name ${target})
        if(CLI_LAYER_${target}_LEVEL GREATER CLI_LAYER_${layer}_LEVEL)
          set(where "a layer above it")
        else()
          set(where "a layer beside it that ${layer} does not build on")
        endif()
        set(below "")
        foreach(l ${CLI_LAYERS})
          if(NOT l STREQUAL layer AND l IN_LIST CLI_LAYER_${layer}_ALLOWED)
            list(APPEND below ${l})
          endif()
        endforeach()
        list(APPEND below platform)
        list(JOIN below ", " below)
        if(layer STREQUAL "platform")
          set(rule "a platform file includes platform headers only")
        else()
          set(rule "a file of ${layer} includes headers of ${layer} and of ${below} only")
        endif()
        string(CONCAT e "${rel} (${layer_name}) includes ${inc} (${target_name}), ${where}: ${rule}")
        list(APPEND errors "${e}")
      endif()
      if(installed AND (inc MATCHES "^cli_common/internal/" OR inc MATCHES "_internal\\.h$"))
        string(CONCAT e "${rel} is installed but includes the internal header ${inc}, which is not: "
          "move what needs it into a .cc or an internal header")
        list(APPEND errors "${e}")
      elseif(inc MATCHES "^platform/.*_internal\\.h$")
        get_filename_component(inc_folder "${inc}" DIRECTORY)
        if(NOT folder STREQUAL inc_folder)
          list(APPEND errors "${rel} includes ${inc}, which is internal to ${inc_folder}/")
        endif()
      endif()
    endforeach()
  endforeach()
  # One refusal a line, each indented so that CMake prints it as it stands.
  list(TRANSFORM errors PREPEND "  ")
  list(JOIN errors "\n" errors)
  set(${out_errors} "${errors}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cli_check_includes("${SOURCE_DIR}" "${MAP}" errors)
  if(errors)
    message(FATAL_ERROR "refused include lines:\n${errors}")
  endif()
  file(TOUCH "${STAMP}")
endif()
