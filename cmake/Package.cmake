# The Debian package (cpack -G DEB in a build tree): the meter, its update helper
# and install step, the polkit action that lets the install step run as root, the
# desktop entry and the icon. The package keeps the name kyrdane-dps-meter; the
# program it installs is /usr/bin/solvey-dps.

install(TARGETS solvey-dps-update RUNTIME DESTINATION libexec/solvey-dps)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/install-update DESTINATION libexec/solvey-dps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.solvey.dpsmeter.update.policy DESTINATION share/polkit-1/actions)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/solvey-dps.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/web/assets/logo.png DESTINATION share/icons/hicolor/128x128/apps RENAME solvey-dps.png)

# Packing builds only what it installs, not every program of the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kyrdane-dps-meter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Solvey)
set(CPACK_PACKAGE_CONTACT "Solvey <solvey@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kyrdane DPS Meter - AION 2 real-time DPS overlay")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The programs go in without their debugging symbols.
set(CPACK_STRIP_FILES ON)
# The libraries the programs link come from dpkg-shlibdeps; libpcap is opened at
# run time, pkexec asks for the password and setcap gives the capture right.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpcap0.8, pkexec, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/preinst ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
