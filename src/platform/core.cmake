# Adapters to this OS that need no Qt: the autostart entry file.
target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/autostart_entry.cpp
)
