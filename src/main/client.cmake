# The main window's favourites: tabs, tree, address bar, banner, and the
# browser it opens sites in.
target_sources(favorite_client PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/banner_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/category_tabs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/edge_resizer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kept_window_size.cpp
    ${CMAKE_CURRENT_LIST_DIR}/favorite_node.cpp
    ${CMAKE_CURRENT_LIST_DIR}/favorites_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tree_view_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_watch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_follow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stale_tell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offline_follow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/favorites_tree_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/favorites_tree_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frm_add_site.cpp
    ${CMAKE_CURRENT_LIST_DIR}/node_disposal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/category_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/node_icons.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_editor_launch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_editor_elsewhere.cpp
    ${CMAKE_CURRENT_LIST_DIR}/seal_upgrade.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tree_assist.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tree_clipboard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tree_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_window_editing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/login_copy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offline_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser_start_row.cpp
    ${CMAKE_CURRENT_LIST_DIR}/top_menu_pictures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tree_snapshot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frm_search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_source_chooser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/export_chooser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_progress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_failures_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shown_category.cpp
    ${CMAKE_CURRENT_LIST_DIR}/duplicate_sites_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dead_links_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pc_import.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pc_export.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protection_change.cpp
)
target_link_libraries(favorite_client PUBLIC favorite_chromium)
