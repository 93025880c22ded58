# Adapters to this OS that need no Qt: the autostart entry file, the XDG
# base folders, the heap's free pages and the switch that keeps the process
# out of core dumps.
target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/autostart_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_locator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_dumps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/free_memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xdg_folders.cpp
)
# dlsym, to find the allocator the program was linked with.
target_link_libraries(favorite_core PUBLIC ${CMAKE_DL_LIBS})
