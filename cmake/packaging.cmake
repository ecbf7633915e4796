# Installation layout and the Debian packages (scripts/package):
#   tumbler-daemon  tumblerd, the system unit, the manual pages
#   tumbler         the desktop program, its menu entry and icon
include(GNUInstallDirs)

# The die icon, drawn by the program's own artwork code.
add_executable(tumbler-icon src/desktop/icon.cpp)
target_link_libraries(tumbler-icon PRIVATE tumbler_ui)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/icons/hicolor/256x256/apps/tumbler.png
                   COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                           $<TARGET_FILE:tumbler-icon> ${CMAKE_BINARY_DIR}/icons
                   DEPENDS tumbler-icon
                   COMMENT "Drawing the icon")
add_custom_target(tumbler_icons ALL DEPENDS ${CMAKE_BINARY_DIR}/icons/hicolor/256x256/apps/tumbler.png)

# Manual pages, compressed as Debian keeps them.
set(_man ${CMAKE_BINARY_DIR}/man)
add_custom_command(OUTPUT ${_man}/man1/tumbler.1.gz ${_man}/man8/tumblerd.8.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${_man}/man1 ${_man}/man8
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/man/tumbler.1 > ${_man}/man1/tumbler.1.gz
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/man/tumblerd.8 > ${_man}/man8/tumblerd.8.gz
                   DEPENDS docs/man/tumbler.1 docs/man/tumblerd.8
                   VERBATIM)
add_custom_target(tumbler_man ALL DEPENDS ${_man}/man1/tumbler.1.gz ${_man}/man8/tumblerd.8.gz)

# The package build names its targets itself; installing need not build
# the tests first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS tumblerd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT daemon)
install(FILES contrib/system/tumbler.service DESTINATION /lib/systemd/system COMPONENT daemon)
install(FILES ${_man}/man1/tumbler.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT daemon)
install(FILES ${_man}/man8/tumblerd.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT daemon)
install(FILES contrib/tumbler.service DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tumbler-daemon/examples
        COMPONENT daemon)

install(TARGETS tumbler RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
install(FILES contrib/desktop/tumbler.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT desktop)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tumbler)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kiv")
set(CPACK_PACKAGE_CONTACT "Tumbler developers <tumbler@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL daemon desktop)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# Dependencies are read off what each program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_DAEMON_PACKAGE_NAME tumbler-daemon)
set(CPACK_DEBIAN_DAEMON_PACKAGE_DEPENDS "adduser, libssl3")
set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/contrib/debian/postinst ${CMAKE_SOURCE_DIR}/contrib/debian/prerm
    ${CMAKE_SOURCE_DIR}/contrib/debian/postrm)
set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_COMPONENT_DAEMON_DESCRIPTION
    "dice and rules referee bot for IRC (daemon)\n\
Tumbler is an unattended IRC bot that referees dice rolls and rules look-ups\n\
for a tabletop armoured-combat wargame: dice, hit locations, missiles,\n\
criticals, initiative and stored rules texts, with greetings and logs.\n\
.\n\
This package holds tumblerd, the bot without any desktop library, with every\n\
command-line command, a systemd service with readiness and watchdog, and the\n\
manual pages.")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME tumbler)
# The X11 platform plugin comes with Qt Gui's own package.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "tumbler-daemon (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
    "dice and rules referee bot for IRC (desktop program)\n\
Tumbler is an unattended IRC bot that referees dice rolls and rules look-ups\n\
for a tabletop armoured-combat wargame.\n\
.\n\
This package holds the desktop program: a tray icon, a settings dialog and\n\
a key editor, with a menu entry.")
include(CPack)
