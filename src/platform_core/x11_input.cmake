# The idle check's probe of an X11 desktop: libX11 and XInput2, no Qt.
find_package(PkgConfig REQUIRED)
pkg_check_modules(X11_INPUT REQUIRED IMPORTED_TARGET x11 xi)
add_library(favorite_x11_input STATIC
    ${CMAKE_CURRENT_LIST_DIR}/x11_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11_input_probe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11_compositor.cpp
)
target_link_libraries(favorite_x11_input PUBLIC favorite_core PRIVATE PkgConfig::X11_INPUT)
