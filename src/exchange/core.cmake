# The PC favourites exchange: readers of browser and shortcut-file bookmarks,
# the import's preparation, the export writers, and the search over loaded
# sites. No Qt here; the import, export and search windows call into these.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

set(FAVORITE_EXCHANGE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bookmark_tree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_failures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_encoding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utf7.cpp
    ${CMAKE_CURRENT_LIST_DIR}/url_shortcut.cpp
    ${CMAKE_CURRENT_LIST_DIR}/url_folder_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chromium_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firefox_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bookmark_html_filter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bookmark_html_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bookmark_sources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_plan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_bulk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_survivors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_requests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/address_key.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_target.cpp
    ${CMAKE_CURRENT_LIST_DIR}/duplicate_sites.cpp
    ${CMAKE_CURRENT_LIST_DIR}/favorites_export_tree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/url_folder_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bookmark_html_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_search.cpp
)
target_sources(favorite_core PRIVATE ${FAVORITE_EXCHANGE_SOURCES})
# The fuzz targets compile the readers again with coverage instrumentation.
set_property(GLOBAL PROPERTY FAVORITE_EXCHANGE_SOURCES ${FAVORITE_EXCHANGE_SOURCES})
target_link_libraries(favorite_core PUBLIC PkgConfig::GUMBO SQLite::SQLite3 nlohmann_json::nlohmann_json)
