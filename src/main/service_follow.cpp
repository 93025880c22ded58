/*
 * Creates a ServiceWatch for the panel only when the panel was told its revisions. It then wires
 * the watch both ways: each Changed report runs the panel's Follow as a detached task, and each
 * RevisionsKnown restarts the watch from that revision. The caller owns the returned watch.
 */
#include "main/service_follow.h"

#include "app/app_context.h"
#include "app/request_task.h"
#include "main/favorites_panel.h"
#include "main/service_watch.h"

namespace fav {

std::unique_ptr<ServiceWatch> WatchServiceFor(FavoritesPanel& panel, const AppContext& context,
                                              std::function<bool()> live) {
    if (!panel.Revisions().Told())
        return nullptr;
    ServiceWatch::Setup setup;
    setup.baseUrl = context.service.BaseUrl();
    setup.transport = context.transport;
    setup.sessionEnded = [ended = context.transport.onSessionEnded,
                          live = std::move(live)](const std::string& url) {
        // The context's end-of-session handler runs only while live() still returns true.
        if (ended && live())
            ended(url);
    };
    auto watch = std::make_unique<ServiceWatch>(std::move(setup));
    QObject::connect(watch.get(), &ServiceWatch::Changed, &panel,
                     [&panel](std::int64_t) { Detach(panel.Follow()); });
    // The watch is the connection's context, so the connection ends with it and the raw pointer is
    // never used afterwards.
    QObject::connect(&panel, &FavoritesPanel::RevisionsKnown, watch.get(),
                     [watch = watch.get()](qint64 revision) { watch->Start(revision); });
    // Start keeps the larger revision it has seen, so a later, older one never moves it back.
    watch->Start(panel.Revisions().Account());
    return watch;
}

}  // namespace fav
