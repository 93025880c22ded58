#pragma once

#include <vector>

#include "app/request_task.h"
#include "app/skinned_dialog.h"
#include "exchange/import_failures.h"

class QLabel;
class QTreeWidget;

namespace fav {

class Prompts;

// What an import left out, item by item: why, where in the source, the name
// and the address, in a list the user can copy whole or save as a text file.
// It stays open beside the main window until the user closes it.
class frmImportFailures final : public SkinnedDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmImportFailures)

public:
    frmImportFailures(std::vector<ImportFailure> failures, const QString& summary, Prompts& prompts,
                      QWidget* parent);

    // The list as text, as the copy and the save give it.
    QString ListText() const;

    void imgCopy_Click();
    void imgSave_Click();
    Task<void> SaveList();

private:
    std::vector<ImportFailure> failures_;
    Prompts& prompts_;
    QTreeWidget* lstFailures_;
};

}  // namespace fav
