#pragma once

#include <filesystem>

class QWidget;

namespace fav {

class FavoritesPanel;
class Prompts;
class ServiceClient;

// What the export needs of the window it runs for: the window its questions
// and messages belong to, the prompts that ask them, the panel whose shown
// category (its tab and its tree) is written, and the PC's favourites
// folder the shortcut files go under.
struct PcExportScope {
    QWidget* window = nullptr;
    Prompts& prompts;
    const FavoritesPanel& favorites;
    std::filesystem::path pcFavorites;
    // Reads the categories the tree does not show.
    const ServiceClient& service;
};

// The export command: asks the form (shortcut files in a folder under the
// PC's favourites folder, or one bookmark HTML file) and the categories
// first, then the folder's name or the file, reads the categories not
// shown, writes them (each in a folder of its own when there are several)
// and says how many sites and folders were written.
void RunPcExport(const PcExportScope& scope);

}  // namespace fav
