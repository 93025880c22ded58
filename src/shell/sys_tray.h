#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <initializer_list>

class QSystemTrayIcon;
class QWidget;

namespace fav {

// One icon for one window in the notification area. The icon's mouse actions
// arrive as six events; a double click restores the window by itself unless
// DefaultDblClk is turned off. The icon is gone when the object is.
//
// Where the notification area reports no double click (a StatusNotifierItem
// host sends one "activate" per click), a single left click counts as the
// double click too, or the window could not be brought back by the mouse.
class clsSysTray final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(clsSysTray)
    Q_PROPERTY(QString ToolTip READ ToolTip WRITE SetToolTip)
    Q_PROPERTY(QIcon Icon READ Icon WRITE SetIcon)
    Q_PROPERTY(bool DefaultDblClk READ DefaultDblClk WRITE SetDefaultDblClk)
    Q_PROPERTY(QWidget* SourceWindow READ SourceWindow WRITE SetSourceWindow)

public:
    // The tip as the icon carries it: at most this many characters.
    static constexpr int kTipLength = 64;

    explicit clsSysTray(QObject* parent = nullptr);
    ~clsSysTray() override;

    QString ToolTip() const { return tip_; }
    void SetToolTip(const QString& vData) { ChangeToolTip(vData); }
    QIcon Icon() const { return icon_; }
    void SetIcon(const QIcon& vData) { ChangeIcon(vData); }
    bool DefaultDblClk() const { return defaultDblClk_; }
    void SetDefaultDblClk(bool vData) { defaultDblClk_ = vData; }
    QWidget* SourceWindow() const { return sourceWindow_; }
    // Binds the icon to `vData`: its mouse actions come in through an icon
    // object named "pichook" on that window. Binding the same window again
    // keeps the first one.
    void SetSourceWindow(QWidget* vData);

    void RemoveFromSysTray();
    void IconInSysTray();
    // The icon in, the window hidden; a hidden window has no task-bar button
    // on this desktop.
    void MinToSysTray();
    // Takes effect on screen at once when the icon is shown, else at the next
    // IconInSysTray.
    void ChangeIcon(const QIcon& toNewIcon);
    void ChangeToolTip(const QString& cNewTip);

    // The tip the icon shows: the text cut to kTipLength characters.
    QString TipRecord() const;
    bool InSysTray() const;
    // Whether the desktop has a notification area now. On Wayland the
    // session bus is asked at the moment whether a host shows the icons
    // (briefly waited for): one may have gone since the start.
    static bool Available();
    // Whether this desktop's notification area reports double clicks, as
    // the session bus said; true (an XEmbed tray) until it has answered.
    bool ReportsDoubleClicks() const { return reportsDoubleClicks_; }
    bool DoubleClicksProbed() const { return doubleClicksProbed_; }

    // The mouse messages of the icon, as the notification area reports them.
    enum class Message {
        LButtonDown,
        LButtonUp,
        LButtonDblClk,
        RButtonDown,
        RButtonUp,
        RButtonDblClk
    };
    // Raises the message's event unless a handler of an earlier one still
    // runs (a pop-up menu's loop, for one): then the message is dropped.
    void Dispatch(Message msg);

signals:
    void LButtonDblClk();
    void LButtonDown();
    void LButtonUp();
    void RButtonDblClk();
    void RButtonDown();
    void RButtonUp();

private:
    void ProbeDoubleClicks();
    void Activated(int reason);
    void DispatchAll(std::initializer_list<Message> messages);
    void DefaultDoubleClick();

    QString tip_;
    QIcon icon_;
    bool defaultDblClk_ = true;
    QPointer<QWidget> sourceWindow_;
    QPointer<QSystemTrayIcon> pichook_;
    bool busy_ = false;
    bool reportsDoubleClicks_ = true;
    bool doubleClicksProbed_ = false;
};

}  // namespace fav
