# The Firefox adapter: the browser behind the login watch when the user
# chose Firefox, driven over WebDriver BiDi through Qt WebSockets. What it
# shares with the Chromium adapter is in platform_core/driven/.
find_package(Qt6 REQUIRED COMPONENTS Core WebSockets)
add_library(favorite_firefox STATIC
    ${CMAKE_CURRENT_LIST_DIR}/bidi_value.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bidi_socket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firefox_profile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firefox_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firefox_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firefox_browser.cpp
)
target_link_libraries(favorite_firefox PUBLIC favorite_driven_browser Qt6::Core Qt6::WebSockets)
