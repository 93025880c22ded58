#include "app/app_context.h"

#include <QtGlobal>

#include "app/blocking_fetch.h"
#include "app/settings.h"
#include "app/settings_codec.h"
#include "platform/autostart_entry.h"

namespace fav {

ServiceClient PaintingServiceClient(std::string baseUrl, HttpOptions transport) {
    if (!transport.onFailure) {
        // The forms show only that the service could not be reached; the
        // log keeps why (a refused connection, a certificate that failed).
        transport.onFailure = [](const std::string& why) {
            qWarning("favorite: no answer from the service: %s", why.c_str());
        };
    }
    return ServiceClient(
        std::move(baseUrl),
        [transport](const std::string& url) { return FetchWhilePainting(url, transport); },
        [transport](const std::string& url, const AnswerSink& sink) {
            return StreamWhilePainting(url, sink, transport);
        });
}

void SaveSettingsOrLog(const AppContext& context) {
    const SettingsFileResult saved = SaveSettings(context.settingsFile, Settings());
    if (!saved.ok)
        qWarning("favorite: settings not saved: %s", saved.error.c_str());
}

void ApplyAutoRun(const AppContext& context, bool on) {
    if (context.autostart == nullptr)
        return;  // a context without an autostart entry (tests of other parts)
    const std::string error = on ? context.autostart->Write() : context.autostart->Remove();
    if (!error.empty())
        qWarning("favorite: autostart entry not %s: %s", on ? "written" : "removed", error.c_str());
}

}  // namespace fav
