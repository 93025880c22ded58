# Helpers shared by the test folders: the scripted stub HTTP server.
if(NOT TARGET favorite_test_support)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    add_library(favorite_test_support INTERFACE)
    target_include_directories(favorite_test_support INTERFACE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(favorite_test_support INTERFACE PkgConfig::CPPHTTPLIB Threads::Threads)
endif()
