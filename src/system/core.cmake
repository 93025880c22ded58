# What every layer above may ask of this OS without Qt: a file written whole
# or replaced in one step, a thread that runs tasks in turn, the XDG base
# folders, the autostart entry file, the switch that keeps the process out of
# core dumps, the heap's free pages, and where an
# installed program finds its companions. The server links these too.
target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/autostart_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_dumps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/free_memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/private_folder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/task_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/write_all.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xdg_folders.cpp
)
# dlsym, to find the allocator the program was linked with.
target_link_libraries(favorite_core PUBLIC ${CMAKE_DL_LIBS})

# Where an installed program finds its companions, relative to its own folder
# (the program may be installed under any prefix, also by the Debian package).
target_sources(favorite_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/install_layout.cpp)
include(GNUInstallDirs)
file(RELATIVE_PATH _favorite_bin_to_data ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR})
file(RELATIVE_PATH _favorite_bin_to_libexec ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/install_layout.cpp PROPERTIES
    COMPILE_DEFINITIONS
    "FAVORITE_INSTALL_BIN_TO_DATA=\"${_favorite_bin_to_data}\";FAVORITE_INSTALL_BIN_TO_LIBEXEC=\"${_favorite_bin_to_libexec}\"")
