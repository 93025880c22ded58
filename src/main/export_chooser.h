#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "app/skinned_dialog.h"

class QListWidget;
class QRadioButton;

namespace fav {

class Prompts;

enum class ExportForm { UrlFolder, BookmarkHtml };

struct ExportCategory {
    std::int32_t idx = 0;
    QString name;
};

// The export's first question, all of it at once: the form to write (a
// folder of shortcut files under the PC's favourites, or one bookmark HTML
// file that browsers import) and the categories to write, the shown one
// ticked. The file or folder is asked after it.
class frmExportChoice final : public SkinnedDialog {
    Q_OBJECT

public:
    frmExportChoice(const std::vector<ExportCategory>& categories, std::int32_t shown,
                    Prompts& prompts, QWidget* parent);

    ExportForm Form() const;
    // The ticked categories in the tabs' order; set once accepted.
    const std::vector<ExportCategory>& Chosen() const { return chosen_; }

    void imgOK_Click();

private:
    std::vector<ExportCategory> categories_;
    Prompts& prompts_;
    QRadioButton* optUrlFolder_;
    QRadioButton* optBookmarkHtml_;
    QListWidget* lstCategories_;
    std::vector<ExportCategory> chosen_;
};

}  // namespace fav
