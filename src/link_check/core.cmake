# The dead-link check: every bookmark's address asked from this computer,
# and the fixes the user picks sent to the service. No Qt.
target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/link_verdict.cpp
    ${CMAKE_CURRENT_LIST_DIR}/this_computer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_fixes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_report.cpp
)
