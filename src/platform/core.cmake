# Adapters to this OS that need no Qt: the autostart entry file and the XDG
# base folders.
target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/autostart_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xdg_folders.cpp
)
