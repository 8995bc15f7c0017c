# What `cmake --install` puts where, and the Debian package CPack makes of the
# same rules (scripts/package). One description of the installed files serves
# both: CPack's DEB generator needs no second list, as a debian/ folder would.

# udev reads rules only from /usr/lib/udev/rules.d and /etc/udev/rules.d,
# whatever the prefix; DESTDIR still applies.
set(NORVIK_UDEV_RULES_DIR /usr/lib/udev/rules.d CACHE PATH "Folder of the counter's udev rule")

install(TARGETS norvik-pc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Found from the executable as ../share/norvik-pc/img, whatever the prefix.
install(DIRECTORY resources/img DESTINATION ${CMAKE_INSTALL_DATADIR}/norvik-pc)
install(FILES packaging/60-norvik-pc.rules DESTINATION ${NORVIK_UDEV_RULES_DIR})
install(FILES packaging/norvik-pc.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 128 256)
  install(FILES packaging/icons/${size}x${size}/norvik-pc.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES packaging/icons/scalable/norvik-pc.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The version is written once, in project() (CMakeLists.txt): the AppStream
# data, the manual page and the changelog take it from there (@PROJECT_VERSION@).
set(NORVIK_METAINFO ${CMAKE_BINARY_DIR}/packaging/norvik-pc.metainfo.xml)
set(NORVIK_MAN ${CMAKE_BINARY_DIR}/packaging/norvik-pc.1)
set(NORVIK_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(packaging/norvik-pc.metainfo.xml ${NORVIK_METAINFO} @ONLY)
configure_file(packaging/norvik-pc.1 ${NORVIK_MAN} @ONLY)
configure_file(packaging/deb/changelog ${NORVIK_CHANGELOG} @ONLY)
# AppStream wants the file named after the component id.
install(FILES ${NORVIK_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME invalid.norvik.norvikpc.metainfo.xml)
# Unattended recording (a systemd user unit; its ExecStart names the program
# without a folder, so systemd finds it in /usr/bin or /usr/local/bin) and
# completion of the command-line options.
install(FILES "packaging/norvik-pc-record@.service" DESTINATION lib/systemd/user)
install(FILES packaging/norvik-pc.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME norvik-pc)

# The manual page and the changelog go in compressed without a time stamp,
# so the package is the same at every build.
set(NORVIK_MAN_GZ ${CMAKE_BINARY_DIR}/packaging/norvik-pc.1.gz)
set(NORVIK_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${NORVIK_MAN_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${NORVIK_MAN} > ${NORVIK_MAN_GZ}
  DEPENDS ${NORVIK_MAN} VERBATIM)
add_custom_command(OUTPUT ${NORVIK_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${NORVIK_CHANGELOG} > ${NORVIK_CHANGELOG_GZ}
  DEPENDS ${NORVIK_CHANGELOG} VERBATIM)
add_custom_target(norvik-docs ALL DEPENDS ${NORVIK_MAN_GZ} ${NORVIK_CHANGELOG_GZ})
install(FILES ${NORVIK_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${NORVIK_CHANGELOG_GZ} packaging/deb/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: norvik-pc_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvik-pc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "NORVIK-PC developers <norvik-pc@norvik.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion program of the NORVIK USB pulse counter")
# The synopsis is the summary above; this is the long description only.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Shows the live readings of a NORVIK digital pulse counter plugged in by
USB (position, speed, cycle and pulse counters, relay outputs, inputs),
reads and writes its seventeen parameters, restores its factory settings,
resets its counter and records the readings into a semicolon-separated
file, from 100 per second down to one per hour. Polish and English.
.
A udev rule lets the user at the seat open the counter.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies from the binary (dpkg-shlibdeps); the window also
# needs Qt's platform plugins, which no library link names, and a font with
# Arial's metrics: the window's fixed layout runs its labels together in any
# wider font (DejaVu Sans, the fallback otherwise).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
# qt6-wayland: the window on a Wayland desktop, without falling back to X11;
# qt6-translations-l10n: Qt's own dialogs in Polish under the Polish interface.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/deb/postinst ${CMAKE_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
