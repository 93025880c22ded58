# The client's core: the settings record and its file, the browser choice,
# the start-up and login rules, the idle check, the window's placement. No Qt
# here; the widgets in app/ call into these.
target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/banner_markup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_choice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/first_category.cpp
    ${CMAKE_CURRENT_LIST_DIR}/idle_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lock_logout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/login_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offline_probe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offline_setting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_folder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/side_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_placement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_sizes.cpp
)

# The service address a package starts with until its user chooses another;
# a packager sets it for the service the package is meant for.
set(FAVORITE_DEFAULT_SERVICE_URL "http://127.0.0.1:8480/" CACHE STRING
    "The service address the client uses when none is chosen")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/service_address.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS "FAVORITE_DEFAULT_SERVICE_URL=\"${FAVORITE_DEFAULT_SERVICE_URL}\"")
