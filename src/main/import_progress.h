#pragma once

#include <cstddef>

#include "app/skinned_dialog.h"

class QLabel;
class QProgressBar;

namespace fav {

class ImageButton;
struct ImportCounts;

// The import's progress window: what it is doing, a bar, the counts so far
// and a cancel button. The cancel gives up the reading of the source or the
// category's creation at once; while the bookmarks are stored it stops the
// sending, and the answers under way are still taken.
class frmImportProgress final : public SkinnedDialog {
    Q_OBJECT

public:
    explicit frmImportProgress(QWidget* parent);
    // The same window for other long work through many sites: its own
    // caption, and the name of its counts for a screen reader.
    frmImportProgress(QWidget* parent, const QString& caption, const QString& countsName);

    void SetStatus(const QString& text);
    // A bar that moves without an end while the total is not known yet.
    void SetBusy();
    void SetProgress(std::size_t done, std::size_t total, const ImportCounts& counts);
    // The same with the counts told in the caller's words.
    void SetCounts(std::size_t done, std::size_t total, const QString& counts);

    bool CancelRequested() const { return cancelRequested_; }
    void imgCancel_Click();

signals:
    void Cancelled();

protected:
    void EscapePressed() override { imgCancel_Click(); }
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* lblStatus_;
    QProgressBar* pbProgress_;
    QLabel* lblCount_;
    ImageButton* imgCancel_;
    bool cancelRequested_ = false;
};

}  // namespace fav
