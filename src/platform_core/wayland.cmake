# The Wayland adapters of the idle check, the activation of a second start and
# the decoration request of the windows that draw their own title band:
# a connection of their own to the compositor through libwayland-client, the
# protocols' client code made by wayland-scanner. No Qt.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
find_path(PLASMA_WAYLAND_PROTOCOLS_DIR idle.xml
          PATHS /usr/share/plasma-wayland-protocols REQUIRED NO_DEFAULT_PATH)

set(_favorite_wayland_generated ${CMAKE_BINARY_DIR}/generated/wayland)
file(MAKE_DIRECTORY ${_favorite_wayland_generated})
set(_favorite_wayland_sources)
foreach(protocol
        "${WAYLAND_PROTOCOLS_DIR}/staging/ext-idle-notify/ext-idle-notify-v1.xml"
        "${WAYLAND_PROTOCOLS_DIR}/staging/xdg-activation/xdg-activation-v1.xml"
        "${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-decoration/xdg-decoration-unstable-v1.xml"
        "${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml"
        "${PLASMA_WAYLAND_PROTOCOLS_DIR}/idle.xml")
    get_filename_component(_name ${protocol} NAME_WE)
    set(_header ${_favorite_wayland_generated}/${_name}-client-protocol.h)
    set(_code ${_favorite_wayland_generated}/${_name}-protocol.c)
    add_custom_command(OUTPUT ${_header}
        COMMAND ${WAYLAND_SCANNER} client-header ${protocol} ${_header} DEPENDS ${protocol})
    add_custom_command(OUTPUT ${_code}
        COMMAND ${WAYLAND_SCANNER} private-code ${protocol} ${_code} DEPENDS ${protocol})
    list(APPEND _favorite_wayland_sources ${_header} ${_code})
endforeach()

add_library(favorite_wayland STATIC
    ${_favorite_wayland_sources}
    ${CMAKE_CURRENT_LIST_DIR}/wayland_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wayland_idle_monitor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wayland_activation_token.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wayland_decoration.cpp
)
target_include_directories(favorite_wayland PRIVATE ${_favorite_wayland_generated})
target_link_libraries(favorite_wayland PUBLIC favorite_core PRIVATE PkgConfig::WAYLAND_CLIENT)
