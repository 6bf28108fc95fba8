# The Debian package: `cmake --build --preset release --target package` writes
# quorvix_<version>_<arch>.deb into the build folder: the operator's kit. It carries
# the template launcher (a launcher before `quorvix-tool personalise`), the tool, the
# testbed, the schema, the private-database helper and the operator guide. It has no desktop entry: the template
# can only say that it carries no configuration, and a player's launcher comes in a
# package of its own (`quorvix-tool release`).
include(GNUInstallDirs)

set(quorvix_programs quorvix-tool)
# On Linux quorvix-tool hands most commands to quorvix-tool-full beside it.
if(TARGET quorvix-tool-full)
  list(APPEND quorvix_programs quorvix-tool-full)
endif()
if(TARGET quorvix)
  list(APPEND quorvix_programs quorvix)
endif()
if(TARGET quorvix-testbed)
  list(APPEND quorvix_programs quorvix-testbed)
endif()
install(TARGETS ${quorvix_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/catalogue.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvix)
# The guide's private MariaDB server for an operator without sudo.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/mariadb-test-server.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvix)
install(FILES ${PROJECT_SOURCE_DIR}/docs/operator-guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvix)
set(CPACK_PACKAGE_VENDOR "Quorvix developers")
set(CPACK_PACKAGE_CONTACT "Quorvix developers <quorvix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Operator's kit of a game launcher for privately run role-playing game servers")
# One string: a CMake list would join its parts with ";".
set(CPACK_PACKAGE_DESCRIPTION
    "The operator's kit: the template launcher to personalise (quorvix), the\ncommand-line kit that personalises it and makes the player packages\n(quorvix-tool), and a complete operator stack on loopback for trying a\nlauncher out (quorvix-testbed).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The shared libraries the programs link are found by dpkg-shlibdeps; the programs
# the launcher starts and the toolkit's runtime pieces loaded by name are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "aria2, libwxgtk3.2-1, libwxgtk-webview3.2-1, libwebkit2gtk-4.0-37, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine")
include(CPack)
