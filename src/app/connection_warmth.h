#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

#include "app/request.h"
#include "service/service_client.h"

namespace fav {

// Keeps the connection to the service in use while a form waits for its
// user (the login form): a small read now and then, more often than the
// transport's longest reuse of an idle connection for a read (30 s), so the
// login goes on the connection the start-up set up instead of paying a TCP
// and a TLS handshake again. Goes with its parent form; a read under way
// when it goes is abandoned.
class ConnectionWarmth final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionWarmth)

public:
    static constexpr std::chrono::milliseconds kInterval{20'000};

    ConnectionWarmth(QObject* form, const ServiceClient& service,
                     std::chrono::milliseconds interval = kInterval);

private:
    void Touch();

    ServiceClient service_;
    QTimer timer_;
    QPointer<Request> touching_;
};

}  // namespace fav
