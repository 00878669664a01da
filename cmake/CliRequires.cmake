# Optional third-party libraries, and the sources and folders that need them.
#
# Some build targets (the PowerPC cross build) have no build of a library that the host has (SQLite). A module
# that needs such a library is then left out of that build, with the tests that need it, and CMake says so.
#
# A globbed source file (library, platform, test, helper, benchmark, fuzz target) declares what it needs with a
# marker line among its first ten lines:
#
#     // build-requires: sqlite
#
# Several names may follow, separated by spaces; "!sqlite" means the file is built only when SQLite is absent
# (a fallback that reports the service as unavailable, so that callers still link). Every file of a folder that
# needs the library carries the marker. A folder with its own CMakeLists.txt declares it once, at its top:
#
#     cli_folder_requires(sqlite)
#
# Known names, each with its setting and the targets a user of it links:
#   sqlite     CLI_HAVE_SQLITE     SQLite::SQLite3
#   libxml2    CLI_HAVE_LIBXML2    LibXml2::LibXml2   (the XML writer of command output)
#   readline   CLI_HAVE_READLINE   the GNU readline library (line editing of the shell)
# Code may also test the compile definitions CLI_HAVE_SQLITE, CLI_HAVE_LIBXML2 and CLI_HAVE_READLINE (0 or 1),
# which every target of ours gets.

find_package(SQLite3 QUIET)
set(CLI_HAVE_SQLITE ${SQLite3_FOUND} CACHE BOOL "Build the modules that need SQLite (default: when it is found)")
if(CLI_HAVE_SQLITE AND NOT SQLite3_FOUND)
  message(FATAL_ERROR "CLI_HAVE_SQLITE is ON but SQLite was not found for this target: "
    "install it (scripts/install-deps.sh) or configure with -DCLI_HAVE_SQLITE=OFF")
endif()
set(CLI_REQUIRE_sqlite_AVAILABLE ${CLI_HAVE_SQLITE})
set(CLI_REQUIRE_sqlite_LIBRARIES SQLite::SQLite3)
if(NOT CLI_HAVE_SQLITE)
  message(STATUS "SQLite is not available for ${CMAKE_SYSTEM_PROCESSOR}: modules and tests that need it are left out")
endif()

find_package(LibXml2 QUIET)
set(CLI_HAVE_LIBXML2 ${LibXml2_FOUND} CACHE BOOL "Build the XML writer of command output (default: when libxml2 is found)")
if(CLI_HAVE_LIBXML2 AND NOT LibXml2_FOUND)
  message(FATAL_ERROR "CLI_HAVE_LIBXML2 is ON but libxml2 was not found for this target: "
    "install it (scripts/install-deps.sh) or configure with -DCLI_HAVE_LIBXML2=OFF")
endif()
set(CLI_REQUIRE_libxml2_AVAILABLE ${CLI_HAVE_LIBXML2})
set(CLI_REQUIRE_libxml2_LIBRARIES LibXml2::LibXml2)
if(NOT CLI_HAVE_LIBXML2)
  message(STATUS "libxml2 is not available for ${CMAKE_SYSTEM_PROCESSOR}: command output has no XML form in this build")
endif()

find_path(CLI_READLINE_INCLUDE_DIR readline/readline.h)
find_library(CLI_READLINE_LIBRARY readline)
if(CLI_READLINE_INCLUDE_DIR AND CLI_READLINE_LIBRARY)
  set(_cli_readline_found TRUE)
else()
  set(_cli_readline_found FALSE)
endif()
set(CLI_HAVE_READLINE ${_cli_readline_found} CACHE BOOL "Build the shell with readline line editing (default: when found)")
if(CLI_HAVE_READLINE AND NOT _cli_readline_found)
  message(FATAL_ERROR "CLI_HAVE_READLINE is ON but readline was not found: install libreadline-dev")
endif()
if(CLI_HAVE_READLINE AND NOT TARGET cli_readline)
  add_library(cli_readline INTERFACE IMPORTED)
  set_target_properties(cli_readline PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CLI_READLINE_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${CLI_READLINE_LIBRARY}")
endif()
set(CLI_REQUIRE_readline_AVAILABLE ${CLI_HAVE_READLINE})
set(CLI_REQUIRE_readline_LIBRARIES cli_readline)
if(NOT CLI_HAVE_READLINE)
  message(STATUS "readline is not available for ${CMAKE_SYSTEM_PROCESSOR}: the shell reads plain lines")
endif()

# Sets `out` to TRUE when every requirement of the list (names, or !names) is met. An unknown name is an error.
function(cli_requirements_met out)
  set(met TRUE)
  foreach(req ${ARGN})
    string(REGEX REPLACE "^!" "" name "${req}")
    if(NOT DEFINED CLI_REQUIRE_${name}_AVAILABLE)
      message(FATAL_ERROR "unknown build requirement '${name}' (known: sqlite, libxml2, readline)")
    endif()
    if(req MATCHES "^!")
      if(CLI_REQUIRE_${name}_AVAILABLE)
        set(met FALSE)
      endif()
    elseif(NOT CLI_REQUIRE_${name}_AVAILABLE)
      set(met FALSE)
    endif()
  endforeach()
  set(${out} ${met} PARENT_SCOPE)
endfunction()

# The requirements a source file declares with its marker line, as a list.
function(cli_source_requirements out src)
  file(STRINGS "${src}" lines REGEX "^// build-requires: " LIMIT_COUNT 1 LIMIT_INPUT 4096)
  set(reqs "")
  if(lines)
    string(REGEX REPLACE "^// build-requires: *" "" words "${lines}")
    string(REGEX REPLACE "[ \t]+" ";" reqs "${words}")
    list(REMOVE_ITEM reqs "")
  endif()
  set(${out} "${reqs}" PARENT_SCOPE)
endfunction()

# Keeps the files of ARGN whose requirements are met (in `out_sources`) and gives the libraries the kept files
# need (in `out_libraries`). Every file left out is named in a status message.
function(cli_select_sources out_sources out_libraries)
  set(kept "")
  set(libs "")
  foreach(src ${ARGN})
    cli_source_requirements(reqs "${src}")
    cli_requirements_met(met ${reqs})
    if(met)
      list(APPEND kept "${src}")
      foreach(req ${reqs})
        if(NOT req MATCHES "^!")
          list(APPEND libs ${CLI_REQUIRE_${req}_LIBRARIES})
        endif()
      endforeach()
    else()
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
      string(REGEX REPLACE "!([a-z0-9_]+)" "no \\1" why "${reqs}")
      string(REPLACE ";" ", " why "${why}")
      message(STATUS "Left out of this build: ${rel} (built only with ${why})")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  set(${out_sources} "${kept}" PARENT_SCOPE)
  set(${out_libraries} "${libs}" PARENT_SCOPE)
endfunction()

# Leaves the calling folder (returns from its CMakeLists.txt) when a requirement is not met.
macro(cli_folder_requires)
  cli_requirements_met(_cli_folder_met ${ARGN})
  if(NOT _cli_folder_met)
    file(RELATIVE_PATH _cli_folder_rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    message(STATUS "Left out of this build: ${_cli_folder_rel}/ (needs ${ARGN})")
    return()
  endif()
endmacro()

# The project libraries a source file links besides the library, from its marker line among its first ten lines
# ("// links: cli_shell" for a test of the tools' shared code), as a list.
function(cli_source_links out src)
  file(STRINGS "${src}" lines REGEX "^// links: " LIMIT_COUNT 1 LIMIT_INPUT 4096)
  set(targets "")
  if(lines)
    string(REGEX REPLACE "^// links: *" "" words "${lines}")
    string(REGEX REPLACE "[ \t]+" ";" targets "${words}")
    list(REMOVE_ITEM targets "")
  endif()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()
