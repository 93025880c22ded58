# The favourites data: site records, key rules, list parsers and loaders.
set(FAVORITE_MODEL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/url_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/web_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_info.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_positions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_infos.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_secrets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/node_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/favorite_tree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/node_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decipher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/list_revisions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shown_revisions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stale_refusal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/category_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/favorite_list_chunk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/favorite_list_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/favorite_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loaders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/first_lists.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protection_trailer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/item_click.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tree_edit_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drop_rule.cpp
)
target_sources(favorite_core PRIVATE ${FAVORITE_MODEL_SOURCES})
# The fuzz targets compile the parsers again with coverage instrumentation.
set_property(GLOBAL PROPERTY FAVORITE_MODEL_SOURCES ${FAVORITE_MODEL_SOURCES})
# Site editing: the editor's rules, the program's clipboard and the
# category commands' requests.
target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/file_name_clean.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sibling_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_editor_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_merge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clipboards.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clipboard_paste.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clipboard_paste_bulk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/category_edit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/category_removal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protection_reseal.cpp
)
# The sealed local copy of the lists a user was shown.
target_sources(favorite_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/offline_lists.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offline_copy.cpp
)
