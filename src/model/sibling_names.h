#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fav {

// One rule for the names of siblings: a user's categories, and the folders
// directly inside one folder. A name the user types (adding a category,
// renaming a category or a folder) that a sibling holds already is refused,
// and the user is told why; nothing is renamed behind the user's back.
// Names the program makes itself (a new folder, a paste, an import) take
// the next free number instead ("새 폴더 (2)"). Names are compared as they
// are stored: blanks at both ends trimmed, letters as typed.
bool NameTakenBySibling(std::string_view name, const std::vector<std::string>& siblings);

enum class SiblingKind { Category, Folder };

// Why a taken name is refused, naming it (UTF-8).
std::string TakenNameMessage(SiblingKind kind, std::string_view name);

}  // namespace fav
