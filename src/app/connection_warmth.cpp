#include "app/connection_warmth.h"

#include <string>

#include "app/request_task.h"
#include "service/operations.h"

namespace fav {

ConnectionWarmth::ConnectionWarmth(QObject* form, const ServiceClient& service,
                                   std::chrono::milliseconds interval)
    : QObject(form), service_(service) {
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &ConnectionWarmth::Touch);
    timer_.start();
}

void ConnectionWarmth::Touch() {
    // One read at a time: a service slower than the interval gets no queue.
    if (touching_ && touching_->outcome() == Request::Outcome::Running)
        return;
    RequestOptions options;
    // Unseen by the user, and nothing of the form waits for it.
    options.holdsInput = false;
    // The answer means nothing: the read only keeps the connection in use.
    auto touching = StartJob(
        this,
        [service = service_](const JobControl&) { return service.GetFile(kVersionFile).empty(); },
        options);
    touching_ = touching.request();
}

}  // namespace fav
