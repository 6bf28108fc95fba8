# The Debian package: `cmake --build --preset release --target package` writes
# quorvix_<version>_<arch>.deb into the build folder. It carries the launcher, the
# operator's tool and the testbed, a desktop entry and the icon.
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
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/quorvix.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/catalogue.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvix)
install(FILES ${PROJECT_SOURCE_DIR}/resources/pictures/app_icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME quorvix.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvix)
set(CPACK_PACKAGE_VENDOR "Quorvix developers")
set(CPACK_PACKAGE_CONTACT "Quorvix developers <quorvix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Game launcher for privately run role-playing game servers")
set(CPACK_PACKAGE_DESCRIPTION
    "The launcher (quorvix), the operator's command-line kit (quorvix-tool) and a\n"
    "complete operator stack on loopback for trying a launcher out (quorvix-testbed).")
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
