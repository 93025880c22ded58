# The idle check's probes: the whole desktop (X11, Wayland, GNOME), or the
# program's own input.
target_sources(favorite_client PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/desktop_input_probe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/own_input_probe.cpp
)
target_link_libraries(favorite_client PUBLIC favorite_x11_input)
# On Wayland the compositor's idle notices (and a token for a second start),
# else GNOME's idle monitor on the session bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gnome_idle_monitor.cpp)
target_link_libraries(favorite_client PUBLIC favorite_wayland Qt6::DBus)

# The heap of the programs that show a category: mimalloc keeps a heap per
# thread, so lists read on worker threads and trees freed on another thread
# cost no arena lock, and freed pages are reused by the thread that made
# them. Linked ahead of the C library so it serves every allocation of the
# process, Qt's included. The GUI tests run on it too; the core's and the
# server's tests keep the C library's heap, which the sanitizers replace.
# A sanitizer build of the client keeps the C library's heap, which the
# sanitizer replaces: two allocators cannot both serve the process.
find_package(mimalloc 2.0 CONFIG REQUIRED)
add_library(favorite_allocator INTERFACE)
if(NOT FAVORITE_SANITIZE)
    target_link_libraries(favorite_allocator INTERFACE
        "-Wl,--push-state,--no-as-needed" mimalloc "-Wl,--pop-state")
endif()

# The browser sites open in, as chosen in the settings window: Firefox,
# Chromium, Chrome or the desktop's default; driven from a thread of its own,
# and answering the windows on theirs.
target_sources(favorite_client PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/browser_switch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_browser_calls.cpp
)
target_link_libraries(favorite_client PUBLIC favorite_firefox)
# A later start asks the running instance for its window over a local socket.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/single_instance_channel.cpp)

# Whether the settings window's opacity slider has any effect here.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window_opacity_support.cpp)
target_link_libraries(favorite_client PUBLIC Qt6::Network)

# A later start's activation token brings the running window to the front on
# Wayland: the window's surface and the toolkit's connection come through
# Qt's platform native interface.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window_activation.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/own_frame.cpp)
target_link_libraries(favorite_client PUBLIC Qt6::GuiPrivate)

# The screen lock and sleep, heard on the session and system buses.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/screen_lock_watch.cpp)

# The busy cursor, kept off Wayland.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/busy_cursor.cpp)
