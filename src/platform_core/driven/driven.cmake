# What the adapters of the driven browsers share, whatever each is spoken to
# over: the profile folders, the start and the end of the browser's process,
# the keeper that lets a browser run on, and the page documents and scripts
# that reach a page through a script evaluated in it. No Qt.
find_package(nlohmann_json 3 REQUIRED)
add_library(favorite_driven_browser STATIC
    ${CMAKE_CURRENT_LIST_DIR}/profile_folder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_spawn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_keeper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_scripts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_document.cpp
)
target_link_libraries(favorite_driven_browser PUBLIC favorite_core nlohmann_json::nlohmann_json)
