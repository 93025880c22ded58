# The Qt client: the library of its windows and adapters, and the program.
find_package(Qt6 REQUIRED COMPONENTS Widgets Network Test)

add_library(favorite_client STATIC
    ${CMAKE_CURRENT_LIST_DIR}/app/app_context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/request.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/dialog_centering.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/form_controls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/frm_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/frm_login.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/frm_new_user.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/image_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/answer_awaiter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/prompts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/qt_korean.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/skin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/skinned_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/text_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/window_dragger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/window_helpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main/frm_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell/sys_tray.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/desktop_shell_open.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/single_instance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/termination_signals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/updater.cpp
)
# Each folder may add its own client sources (and the libraries they need)
# in a client.cmake of its own, as the core folders do in core.cmake.
foreach(part app main shell platform session)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${part}/client.cmake)
        include(${CMAKE_CURRENT_LIST_DIR}/${part}/client.cmake)
    endif()
endforeach()
set_target_properties(favorite_client PROPERTIES AUTOMOC ON)
target_include_directories(favorite_client PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(favorite_client PUBLIC favorite_core Qt6::Widgets)

add_executable(favorite ${CMAKE_CURRENT_LIST_DIR}/session/program_main.cpp)
set_target_properties(favorite PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(favorite PRIVATE favorite_allocator favorite_client)
