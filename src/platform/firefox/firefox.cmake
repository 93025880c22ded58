# The Firefox adapter: the browser behind the login watch when the user
# chose Firefox, driven over WebDriver BiDi through Qt WebSockets. It shares
# the page documents and scripts of the Chromium adapter.
find_package(Qt6 REQUIRED COMPONENTS Core WebSockets)
add_library(favorite_firefox STATIC
    ${CMAKE_CURRENT_LIST_DIR}/bidi_value.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bidi_socket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firefox_profile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firefox_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firefox_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firefox_browser.cpp
)
target_link_libraries(favorite_firefox PUBLIC favorite_chromium Qt6::Core Qt6::WebSockets)
