target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/code_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_get.cpp
    ${CMAKE_CURRENT_LIST_DIR}/curl_pool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/curl_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/url_encode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/md5.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protection_request.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account_care.cpp
    ${CMAKE_CURRENT_LIST_DIR}/aes_siv.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cipher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/safe_to_long.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/operations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/answer_source.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/secret_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transport_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/request_wrappers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bulk_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bulk_add.cpp
)
# The transport gives libcurl's OpenSSL contexts a trust store parsed once.
target_link_libraries(favorite_core PUBLIC OpenSSL::SSL)
