#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/request_task.h"
#include "app/skinned_dialog.h"
#include "main/main_window_parts.h"

class QCheckBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace fav {

class SiteSearch;
struct SearchableSite;
class TextBox;

// Finds a site of the shown category as the user types: lvSearchResult lists
// name, address and folder of each match. A click selects the site in the
// main tree, a double-click opens it as the tree does, and Enter in the box
// opens the first result. The index follows the category the main window
// shows. With chkAllCategories every category is searched: those not shown
// are fetched from the service when the box is first checked, the count
// label telling the progress, and a result of another category switches the
// main window to it.
class frmSearch final : public SkinnedDialog {
    Q_OBJECT

public:
    explicit frmSearch(MainWindowParts main);
    ~frmSearch() override;

    // Rebuilds the index from SiteList and the main tree, then searches `text`.
    void Search(const QString& text);

    TextBox* txtSearch() const { return txtSearch_; }
    QCheckBox* chkAllCategories() const { return chkAllCategories_; }

    void txtSearch_Change();
    void chkAllCategories_Click();
    void txtSearch_EnterPress();
    void lvSearchResult_Click(QTreeWidgetItem* item);
    void lvSearchResult_DblClick(QTreeWidgetItem* item);

    // At most this many results are listed; the count says how many matched.
    static constexpr std::size_t kShownResults = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Keeps the size the user gave the window for its next opening.
    void hideEvent(QHideEvent* event) override;

private:
    class GivenUpLoad;
    void BuildIndex();
    // The sites of the category the main window shows, from its tree.
    std::vector<SearchableSite> ShownSites() const;
    // Fetches the categories not yet read; false when some could not be.
    // Closing the window gives the fetch up.
    Task<bool> LoadOtherCategories();
    Task<void> SearchAllCategories();
    // The box's text with the syllable the input method is still composing.
    QString Query() const;
    void Open(QTreeWidgetItem* item);
    // Selects a result's node in the main tree, and opens its site when
    // `open`; a result of another category shows that category first.
    Task<void> ShowResult(QTreeWidgetItem* item, bool open);

    MainWindowParts main_;
    std::unique_ptr<SiteSearch> index_;
    TextBox* txtSearch_;
    QTreeWidget* lvSearchResult_;
    QLabel* lblCount_;
    QCheckBox* chkAllCategories_;
    QString preedit_;
    // Every category's sites once read, for the search over all of them.
    std::map<std::int32_t, std::vector<SearchableSite>> otherCategories_;
    bool categoriesFailed_ = false;
};

// The search command: opens (or brings forward) the search window over the
// main window with `text` searched.
void OpenSearch(const MainWindowParts& main, const QString& text);

}  // namespace fav
