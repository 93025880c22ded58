# The idle check's timer and watch, and closing the open dialogs at a logout.
target_sources(favorite_client PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/blocked_owner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/idle_watch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unasked_show.cpp
)

# What the windows say while the browser starts.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/browser_start_notice.cpp)

# The one way a failed change is told, a lost connection named.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/failure_message.cpp)

# Qt's file dialog with its sizes and dates in Korean.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/korean_file_details.cpp)

# The first lists of a login, read beside its password check, and the
# connection kept in use while the login form waits.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lists_ahead.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/connection_warmth.cpp)

# The protection password: its dialog, and opening and sealing site passwords
# with the session's keys.
target_sources(favorite_client PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/password_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_protection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protection_follow.cpp
)
# The settings window's service address, tried as it is typed.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/service_address_box.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/frm_service_address.cpp)
# Texts from pages, the service, stored names and files shown exactly as they are.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/plain_text.cpp)

# The account's own care: the settings window's "계정" group and its dialogs
# (a new password, the PCs logged in, the account's removal).
target_sources(favorite_client PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/account_answer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account_group.cpp
    ${CMAKE_CURRENT_LIST_DIR}/password_change_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_list_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account_removal_dialog.cpp
)
