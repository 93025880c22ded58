# The client's core: the settings record and its file, the start-up and login
# rules, the idle check. No Qt here; the widgets call into these.
target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_choice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/idle_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/login_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_folder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_placement.cpp
)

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
