target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/site_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pattern_match.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/find_browser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/login_fill.cpp
    ${CMAKE_CURRENT_LIST_DIR}/login_watch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open_pages.cpp
)
