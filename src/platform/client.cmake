# The idle check's probes: X11 system-wide, or the program's own input.
target_sources(favorite_client PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/desktop_input_probe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/own_input_probe.cpp
)
target_link_libraries(favorite_client PUBLIC favorite_x11_input)
