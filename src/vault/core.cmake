# The protection password's key and the sealing of site passwords, on libsodium.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/guarded_key.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protection_key.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_seal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protection_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_seal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protection_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protection_strength.cpp
)
target_link_libraries(favorite_core PUBLIC PkgConfig::SODIUM)
