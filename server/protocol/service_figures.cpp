// What the service holds now, for the operator's metrics page.
#include "server/protocol/service.h"

namespace fav::server {

FavoriteService::Figures FavoriteService::Now() {
    Figures figures;
    figures.store = storage_.Figures();
    figures.heldWatches = watchers_.Count();
    const auto [running, waiting] = passwords_.Now();
    figures.passwordChecksRunning = running;
    figures.passwordChecksWaiting = waiting;
    if (SessionStore* sessions = Sessions()) {
        try {
            figures.liveSessions = sessions->LiveCount();
        } catch (const DbError&) {
            // Left out of the page: /readyz and the request counters tell
            // the operator that the database is not answering.
        }
    }
    return figures;
}

}  // namespace fav::server
