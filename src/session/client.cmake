# The program above the forms: the start-up routine and the session
# controller, which open the login form and the main window in turn. Nothing
# in app/ or main/ includes this folder.
target_sources(favorite_client PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/service_logout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_splash.cpp
)
