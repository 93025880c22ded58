# The tray icon and the main window's use of it. The tray asks the session bus
# whether a StatusNotifierItem host shows the icon.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_sources(favorite_client PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/main_window_tray.cpp
)
target_link_libraries(favorite_client PUBLIC Qt6::DBus)
