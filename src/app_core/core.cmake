# The client's core: the settings record and its file, the browser choice,
# the start-up and login rules, the idle check, the window's placement. No Qt
# here; the widgets in app/ call into these.
target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/banner_markup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_choice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/idle_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/login_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_folder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_placement.cpp
)
