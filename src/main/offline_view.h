#pragma once

#include <QFrame>
#include <cstdint>
#include <memory>

#include "app/request_task.h"

class QLabel;
class QTimer;

namespace fav {

struct AppContext;
class FavoritesPanel;
class ImageButton;
class MainActions;

// The main window's read-only view of the local copy, shown when the
// service could not be reached at the login: a banner saying so with the
// copy's time, every command that would change something greyed with the
// reason, and the tree kept from drags and typed names. Meanwhile it asks
// the service now and then, quietly and one request at a time, whether it
// answers again; once it does, the banner offers the real login.
class OfflineView final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OfflineView)

public:
    // Over the main window's `actions` and `panel`; `savedAt`: when the copy
    // was written, in seconds since 1970 (UTC).
    OfflineView(MainActions& actions, FavoritesPanel& panel, AppContext& context,
                std::int64_t savedAt, QWidget* parent);
    ~OfflineView() override;

    // The banner's words, with the copy's time in the local time zone.
    static QString BannerText(std::int64_t savedAt);
    // Why a command is greyed.
    static QString HeldBackReason();

    // True once the service has answered a probe.
    bool ServiceBack() const { return serviceBack_; }
    // Asks the service at once instead of at the next beat.
    void ProbeNow();
    // "지금 다시 연결": ProbeNow, saying that it tries and what it found.
    void imgReconnect_Click();

signals:
    // The user took the offer to log in to the service that answers again.
    void RealLoginRequested();
    // The service answered a probe; the offer is shown.
    void ServiceAnswers();

private:
    void HoldBackEditing();
    void ScheduleProbe();
    Task<void> Probe();

    MainActions& actions_;
    FavoritesPanel& panel_;
    AppContext& context_;
    QLabel* lblOffline_ = nullptr;
    QLabel* lblServiceBack_ = nullptr;
    ImageButton* imgRealLogin_ = nullptr;
    ImageButton* imgReconnect_ = nullptr;
    QLabel* lblReconnect_ = nullptr;
    // The user asked for the probe under way: its end is told.
    bool userAsked_ = false;
    QTimer* probeTimer_ = nullptr;
    // The probes' requests belong to no window: they hold nothing up, show
    // no busy row, and go with this view.
    std::unique_ptr<QObject> probeContext_;
    int attempt_ = 0;
    bool probing_ = false;
    bool serviceBack_ = false;
};

}  // namespace fav
