# Installed like other Linux software: `cmake --install BUILD --prefix PREFIX` puts the program in
# bin/, its desktop entry in share/applications/, its icon in the hicolor theme at the usual sizes
# and its AppStream metainfo in share/metainfo/. CPack makes a .deb of the same
# (`cpack -G DEB` in the build folder; tests/integration/deb_package_test.sh installs and removes
# one). A copy installed this way leaves its updates to the package manager (update/).
include(GNUInstallDirs)

# Installing (and CPack, which installs first) takes what was built; it does not build every
# target first. The tests are no part of the package, and a build made for the program alone
# (as ./run.sh and ./test.sh make it) would otherwise compile them all at -O3 before packaging.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(fernwalk_app_id io.github.fernwalk.Fernwalk)
install(TARGETS fernwalk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/${fernwalk_app_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/${fernwalk_app_id}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${size}x${size}/apps/fernwalk.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# What Debian asks of every package's documentation folder: a changelog and a copyright file.
set(fernwalk_doc ${CMAKE_BINARY_DIR}/generated/doc)
string(TIMESTAMP fernwalk_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${fernwalk_doc}/changelog
     "fernwalk (${FERNWALK_VERSION}) unstable; urgency=medium\n\n"
     "  * Fernwalk ${FERNWALK_VERSION}.\n\n"
     " -- Fernwalk <fernwalk@users.noreply.github.com>  ${fernwalk_package_date}\n")
# Debian wants its gzip files at the highest compression.
file(ARCHIVE_CREATE OUTPUT ${fernwalk_doc}/changelog.gz PATHS ${fernwalk_doc}/changelog
     FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
install(FILES ${fernwalk_doc}/changelog.gz ${PROJECT_SOURCE_DIR}/resources/linux/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/fernwalk)

# The manual page: the flags, the files and the environment (resources/linux/fernwalk.1, whose
# version and date CMake fills in), compressed as Debian installs them.
set(fernwalk_man ${CMAKE_BINARY_DIR}/generated/man)
string(TIMESTAMP fernwalk_man_date "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/resources/linux/fernwalk.1 ${fernwalk_man}/fernwalk.1 @ONLY)
file(ARCHIVE_CREATE OUTPUT ${fernwalk_man}/fernwalk.1.gz PATHS ${fernwalk_man}/fernwalk.1
     FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
install(FILES ${fernwalk_man}/fernwalk.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME fernwalk)
set(CPACK_PACKAGE_VERSION ${FERNWALK_VERSION})
set(CPACK_PACKAGE_VENDOR "Fernwalk")
set(CPACK_PACKAGE_CONTACT "Fernwalk <fernwalk@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion for the game The Isle")
# One string: separate ones would be joined as a CMake list, with ";" between them.
set(CPACK_PACKAGE_DESCRIPTION
    "Fernwalk runs beside The Isle and follows the player's live state from the
game's log: the server and map, the dinosaur, the position and its trail, on
the companion site's page in its own window and as a mini-map over the game.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY fernwalk)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# "games" is for packages that carry a game (in /usr/games); this one runs beside one.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages: those of the program's own links, read by dpkg-shlibdeps, and those
# of the windowed program it carries inside as data (GTK, WebKitGTK, the tray, X11), which no
# tool sees there: named after the pkg-config modules it is built with, as Debian and Ubuntu
# name their packages. The page's voice chat needs WebKitGTK's WebRTC setting, which came with
# 2.38.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libgtk-3-0, libwebkit2gtk-4.1-0 (>= 2.38), libayatana-appindicator3-1, libx11-6, libxres1, libxi6, libxext6")
set(CPACK_STRIP_FILES ON)
include(CPack)
