# Helpers shared by the test folders: the scripted stub HTTP server.
if(NOT TARGET favorite_test_support)
    add_library(favorite_test_support INTERFACE)
    target_include_directories(favorite_test_support INTERFACE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(favorite_test_support INTERFACE Threads::Threads)
endif()
