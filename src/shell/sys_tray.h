#pragma once

#include <QObject>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace fav {

// The main window's icon in the notification area: shown while the window is
// hidden to the tray, with the window's popup menu on it. A click or double
// click on the icon asks for the window back (many Linux trays report only
// single clicks). The icon disappears with the object.
class SysTray final : public QObject {
    Q_OBJECT

public:
    SysTray(QWidget* sourceWindow, QMenu* popupMenu);
    ~SysTray() override;

    // Whether the desktop offers a notification area at all.
    static bool Available();

    void IconInSysTray();
    void RemoveFromSysTray();
    bool InSysTray() const;

signals:
    void LButtonDblClk();

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace fav
