#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class QMimeData;

class QToolButton;

namespace fav {

// ctlCategory1: the user's categories as tabs keyed "cat" + index, in as
// many rows as the width needs.
// Unlike a stock tab bar it can show no tab selected, which is what a broken
// category list leaves. CategoryChanged fires only when the user picks
// another tab, so a loader that selects a tab itself does not load twice.
class CategoryTabs final : public QWidget {
    Q_OBJECT
public:
    explicit CategoryTabs(QWidget* parent = nullptr);

    void Add(const QString& key, const QString& text);
    void Clear();
    QString SelKey() const;   // "" when nothing is selected
    QString SelText() const;  // "" when nothing is selected
    int ItemCount() const;
    // Selects the tab with this key; an unknown key selects nothing.
    void SetSelected(const QString& key);
    // Chooses the tab `step` places on (wrapping around the row), as a click
    // on it does: CategoryChanged follows when the choice changed.
    void ChooseNeighbour(int step);
    void SetEnabled(bool enabled);

    QString KeyAt(int index) const;
    // The key of the tab at `pos` (in the strip's coordinates), "" for none.
    QString KeyAtPoint(const QPoint& pos) const;
    // Lets the main tree's nodes be dropped on the tabs (NodeDroppedOnTab).
    void SetTakesNodes(bool takes);
    // Every category's full name, in the tabs' order.
    QStringList Names() const;
    QToolButton* TabAt(int index) const;
    // The tab's name as its width shows it: cut with "…" when the row is
    // too short for every full name.
    QString ShownTextAt(int index) const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void CategoryChanged(const QString& key);
    // Every mouse press on a tab or on the empty strip, with the tab's key
    // ("" on the strip), for the category menus.
    void MouseDown(Qt::MouseButton button, const QString& key, const QPoint& globalPos);
    // A tree node dragged from category `dragCategory` dropped on the tab
    // of another category, `tabKey`.
    void NodeDroppedOnTab(const QString& dragKey, std::int32_t dragCategory, const QString& tabKey);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Tab {
        QString key;
        QToolButton* button;
    };
    void Select(int index);
    int IndexOf(const QString& key) const;

    // Lays the tabs out in rows `width` wide (or only measures); the height.
    int PlaceTabs(int width, bool move) const;
    int EmptyHeight() const;
    void Relayout();
    // The tab a drag over `pos` would drop on: another category's, "" else.
    QString DropTab(const QMimeData* mime, const QPoint& pos) const;
    void MarkDropTab(const QString& key);

    std::vector<Tab> tabs_;
    int selected_ = -1;
};

}  // namespace fav
