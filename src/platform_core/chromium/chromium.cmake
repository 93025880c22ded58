# The Chromium adapter: the browser behind the login watch, driven over the
# DevTools protocol. No Qt. The profile folders and the start on demand are
# shared with the Firefox adapter, which builds on this library.
find_package(nlohmann_json 3 REQUIRED)
add_library(favorite_chromium STATIC
    ${CMAKE_CURRENT_LIST_DIR}/../profile_folder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../browser_spawn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_dir.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chromium_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_keeper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devtools_pipe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_scripts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chromium_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chromium_dom.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chromium_browser.cpp
)
target_link_libraries(favorite_chromium PUBLIC favorite_core nlohmann_json::nlohmann_json)
