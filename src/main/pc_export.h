#pragma once

#include <filesystem>

class QWidget;

namespace fav {

class FavoritesPanel;
class Prompts;

// What the export needs of the window it runs for: the window its questions
// and messages belong to, the prompts that ask them, the panel whose shown
// category (its tab and its tree) is written, and the PC's favourites
// folder the shortcut files go under.
struct PcExportScope {
    QWidget* window = nullptr;
    Prompts& prompts;
    const FavoritesPanel& favorites;
    std::filesystem::path pcFavorites;
};

// The export command: writes the shown category as shortcut files in a
// folder under the PC's favourites folder and, if the user wants, as one
// bookmark HTML file, then says how many sites and folders were written.
void RunPcExport(const PcExportScope& scope);

}  // namespace fav
