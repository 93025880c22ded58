# The Chromium adapter: the browser behind the login watch, driven over the
# DevTools protocol. No Qt. What it shares with the Firefox adapter is in
# ../driven/.
add_library(favorite_chromium STATIC
    ${CMAKE_CURRENT_LIST_DIR}/profile_dir.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chromium_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devtools_pipe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chromium_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chromium_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chromium_browser.cpp
)
target_link_libraries(favorite_chromium PUBLIC favorite_driven_browser)
