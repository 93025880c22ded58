# The idle check's timer and watch, and closing the open dialogs at a logout.
target_sources(favorite_client PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/idle_watch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open_dialogs.cpp
)

# The one way a failed change is told, a lost connection named.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/failure_message.cpp)

# Qt's file dialog with its sizes and dates in Korean.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/korean_file_details.cpp)

# The first lists of a login, read beside its password check.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lists_ahead.cpp)

# Texts from pages, the service, stored names and files shown exactly as they are.
target_sources(favorite_client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/plain_text.cpp)
