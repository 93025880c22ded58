#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/request_task.h"
#include "service/http_get.h"

namespace fav {

// Follows the account at the service through its held "watch" request: the
// service answers "OK,<revision>" as soon as the account changes, or after at
// most 50 s with the revision unchanged, and the watch is renewed. While
// nothing changes it costs one request a minute at most and no work.
//
// The request runs on its own connection with limits of its own (it is
// silent for up to 50 s) and outside every window's requests, so it neither
// blocks the user's commands nor shows the window busy. It ends with this
// object (a logout), its transfer stopped within a second. Failures are
// retried after growing pauses; a service that does not know the request
// (an older one) is not watched at all.
class ServiceWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceWatch)
public:
    struct Setup {
        std::string baseUrl;
        // The session's transport (its CA, its cookies); the watch's own
        // limits replace the transfer limits.
        HttpOptions transport;
        // A 401 to the watch: the session ended at the service. Told only
        // while this watch lives, so a late answer of a session already
        // left never ends the next one.
        std::function<void(const std::string& url)> sessionEnded;
        // The first pause after a failure; it doubles up to maxPause.
        std::chrono::milliseconds firstPause{1000};
        std::chrono::milliseconds maxPause{60'000};
    };

    ServiceWatch(Setup setup, QObject* parent = nullptr);
    ~ServiceWatch() override;

    // Starts watching for revisions past `since`; a watch already running
    // goes on.
    void Start(std::int64_t since);
    bool Running() const { return running_; }
    // How the watch stopped for good, if it did.
    bool OlderService() const { return olderService_; }

    // How long a held request may stay silent before the transport gives up.
    static TransferLimits Limits();

signals:
    // The account's revision passed the one known: read it again.
    void Changed(std::int64_t revision);

private:
    void Next(std::chrono::milliseconds after);
    Task<void> Once();

    Setup setup_;
    // The held requests' context: outside every window, so their tracker
    // neither counts nor holds them; it goes with this object, and they with it.
    std::unique_ptr<QObject> requests_;
    std::int64_t since_ = 0;
    bool running_ = false;
    bool olderService_ = false;
    std::chrono::milliseconds pause_{0};
};

}  // namespace fav
