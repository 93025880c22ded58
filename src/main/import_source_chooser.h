#pragma once

#include <optional>
#include <vector>

#include "app/request_task.h"
#include "app/skinned_dialog.h"
#include "exchange/bookmark_sources.h"

class QListWidget;
class QRadioButton;

namespace fav {

class Prompts;

// Where an import can go: a new category, or the folder selected in the
// category the main window shows.
enum class ImportInto { NewCategory, SelectedFolder };

struct ImportTargetOffer {
    bool newCategoryAllowed = true;  // false at the most categories a user may have
    // The selected folder as the user knows it ("개인 / 뉴스"); "" when no
    // category is shown, and the folder cannot be offered.
    QString folderLabel;
};

// The small chooser of the import: every source found on this machine (the
// first preselected), then "파일 선택..." for a bookmark HTML file and
// "폴더 선택..." for a folder of shortcut files; below them where the
// bookmarks go, a new category preselected where one may be made.
class frmImportSource final : public SkinnedDialog {
    Q_OBJECT

public:
    frmImportSource(std::vector<BookmarkSource> found, const ImportTargetOffer& offer,
                    Prompts& prompts, QWidget* parent);

    // Set once the dialog is accepted.
    const std::optional<BookmarkSource>& Chosen() const { return chosen_; }
    ImportInto Into() const;

    void imgOK_Click();
    Task<void> Choose();

    // The rows after the sources found.
    static constexpr int kChooseFileRows = 2;

private:
    std::vector<BookmarkSource> found_;
    Prompts& prompts_;
    QListWidget* lstSource_;
    QRadioButton* optNewCategory_;
    QRadioButton* optSelectedFolder_;
    std::optional<BookmarkSource> chosen_;
};

}  // namespace fav
