# `cmake --install` puts the public headers under include/cli_common and include/platform, both libraries (shared
# and static) under lib, and a CMake package config plus a pkg-config file, so that an outside component builds
# with find_package(cli_common) or `pkg-config cli_common`. Internal headers (cli_common/internal/ and the
# platform's *_internal.h) are not installed.
include(CMakePackageConfigHelpers)

# Optional libraries the installed static libraries pass on to their users (cmake/CliRequires.cmake).
set(CLI_CONFIG_DEPENDENCIES "")
set(CLI_PC_PRIVATE_LIBS "-lpthread")
foreach(_lib ${CLI_SYSTEM_LIBRARIES})
  string(APPEND CLI_PC_PRIVATE_LIBS " -l${_lib}")
endforeach()
get_target_property(_cli_platform_links cli_platform_static INTERFACE_LINK_LIBRARIES)
get_target_property(_cli_common_links cli_common_static INTERFACE_LINK_LIBRARIES)
if("SQLite::SQLite3" IN_LIST _cli_platform_links OR "SQLite::SQLite3" IN_LIST _cli_common_links)
  string(APPEND CLI_CONFIG_DEPENDENCIES "find_dependency(SQLite3)\n")
  string(APPEND CLI_PC_PRIVATE_LIBS " -lsqlite3")
endif()
if("LibXml2::LibXml2" IN_LIST _cli_platform_links OR "LibXml2::LibXml2" IN_LIST _cli_common_links)
  string(APPEND CLI_CONFIG_DEPENDENCIES "find_dependency(LibXml2)\n")
  string(APPEND CLI_PC_PRIVATE_LIBS " -lxml2")
endif()

install(TARGETS cli_platform cli_platform_static cli_common cli_common_static
  EXPORT cli_common_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
get_property(_cli_public_headers GLOBAL PROPERTY CLI_PUBLIC_HEADERS)
install(FILES ${_cli_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/cli_common)
install(DIRECTORY platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform
  FILES_MATCHING PATTERN "*.h" PATTERN "*_internal.h" EXCLUDE)

install(EXPORT cli_common_targets NAMESPACE cli_common:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/cli_common)
configure_package_config_file(cmake/cli_common-config.cmake.in
  "${CMAKE_BINARY_DIR}/cli_common-config.cmake"
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/cli_common)
write_basic_package_version_file("${CMAKE_BINARY_DIR}/cli_common-config-version.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/cli_common-config.cmake" "${CMAKE_BINARY_DIR}/cli_common-config-version.cmake"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/cli_common)

# The way up from the pkg-config folder to the prefix: "lib/pkgconfig" gives "../..".
string(REGEX REPLACE "[^/]+" ".." CLI_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(cmake/cli_common.pc.in "${CMAKE_BINARY_DIR}/cli_common.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/cli_common.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
