# The idle check's timer and watch, and closing the open dialogs at a logout.
target_sources(favorite_client PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/idle_watch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open_dialogs.cpp
)
