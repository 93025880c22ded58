#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QHBoxLayout;
class QToolButton;

namespace fav {

// ctlCategory1: the user's categories as a row of tabs keyed "cat" + index.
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
    void SetEnabled(bool enabled);

    QString KeyAt(int index) const;
    QToolButton* TabAt(int index) const;

signals:
    void CategoryChanged(const QString& key);
    // Every mouse press on a tab or on the empty strip, with the tab's key
    // ("" on the strip), for the category menus.
    void MouseDown(Qt::MouseButton button, const QString& key, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tab {
        QString key;
        QToolButton* button;
    };
    void Select(int index);
    int IndexOf(const QString& key) const;

    QHBoxLayout* row_;
    std::vector<Tab> tabs_;
    int selected_ = -1;
};

}  // namespace fav
