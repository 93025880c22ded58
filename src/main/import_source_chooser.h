#pragma once

#include <optional>
#include <vector>

#include "app/skinned_dialog.h"
#include "exchange/bookmark_sources.h"

class QListWidget;

namespace fav {

class Prompts;

// The small chooser of the import: every source found on this machine (the
// first preselected), then "파일 선택..." for a bookmark HTML file and
// "폴더 선택..." for a folder of shortcut files.
class frmImportSource final : public SkinnedDialog {
    Q_OBJECT

public:
    frmImportSource(std::vector<BookmarkSource> found, Prompts& prompts, QWidget* parent);

    // Set once the dialog is accepted.
    const std::optional<BookmarkSource>& Chosen() const { return chosen_; }

    void imgOK_Click();

    // The rows after the sources found.
    static constexpr int kChooseFileRows = 2;

private:
    std::vector<BookmarkSource> found_;
    Prompts& prompts_;
    QListWidget* lstSource_;
    std::optional<BookmarkSource> chosen_;
};

}  // namespace fav
