# CPack: one Debian package per component. The libraries each program links
# become its Depends through dpkg-shlibdeps; what it only runs or reads at
# run time is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME favorite)
set(CPACK_PACKAGE_VENDOR "favorite")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "favorite developers <favorite@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install-time files hold the packaged prefix (/usr), not the staging
# folder CPack installs into.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
if(TARGET favorite)
    list(APPEND CPACK_COMPONENTS_ALL client)
endif()
if(TARGET favorite-server)
    list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME favorite)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION web)
# Sites open in Firefox or Chromium with the stored login; without either
# they open in the desktop's browser through xdg-open. Firefox is driven over
# WebDriver BiDi through Qt WebSockets (libqt6websockets6, which the shared
# library check adds to Depends as the program links it). https checks
# certificates against the system's store; Korean text needs a Korean font;
# Qt's own texts in Korean.
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS
    "firefox-esr | firefox | chromium, xdg-utils, ca-certificates, fonts-nanum | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "desktop client for an online favourites service
 즐겨찾기 keeps a user's sites, in folders and up to ten categories, on a
 favourites service (favorite-server or another one speaking its protocol)
 and opens them in Firefox or Chromium, filling in the stored login. Korean
 interface.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME favorite-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION web)
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "nginx-light | nginx, sqlite3")
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "reference service for the favourites client
 favorite-server answers every request of the favourites client from an
 SQLite database. An example systemd unit and an nginx TLS front are in
 /usr/share/doc/favorite-server/examples.")

include(CPack)
