#include "app/app_context.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include "app_core/settings.h"
#include "app_core/settings_codec.h"
#include "model/offline_copy.h"
#include "system/autostart_entry.h"

namespace fav {
namespace {

// A request sent from the window's thread, which the request objects never
// do: a fault of the caller, told in the log instead of a frozen window.
// The URL is not logged: it may carry cipher texts.
bool RefusedOnWindowsThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread())
        return false;
    qCritical("favorite: a request was sent from the window's thread and refused");
    return true;
}

}  // namespace

ServiceClient JobServiceClient(std::string baseUrl, HttpOptions transport) {
    if (!transport.onFailure) {
        // The forms tell the kind of failure (through the note below); the
        // log keeps libcurl's words.
        transport.onFailure = [](const std::string& why) {
            qWarning("favorite: no answer from the service: %s", why.c_str());
        };
    }
    auto note = std::make_shared<TransportFailureNote>();
    transport.onFailure = [note,
                           tell = std::move(transport.onFailure)](const TransportFailure& failure) {
        note->Record(failure.kind);
        tell(failure);
    };
    ServiceClient client(
        std::move(baseUrl),
        [transport](const std::string& url) {
            return RefusedOnWindowsThread() ? std::string() : HttpGetWith(transport, url);
        },
        [transport](const std::string& url, const AnswerSink& sink) {
            return RefusedOnWindowsThread() ? StreamOutcome::NoConnection
                                            : HttpGetStreamed(transport, url, sink);
        });
    client.SetHeadersFetch([transport](const std::string& url, AnswerHeaders& headers) {
        return RefusedOnWindowsThread() ? std::string()
                                        : HttpGetWithHeaders(transport, url, headers);
    });
    client.SetPostFetch(
        [transport](const std::string& url, std::string_view body, AnswerHeaders& headers) {
            return RefusedOnWindowsThread() ? std::string()
                                            : HttpPostWithHeaders(transport, url, body, headers);
        });
    HttpOptions apart = transport;
    apart.keepCookies = false;
    apart.onSessionEnded = nullptr;  // the answer concerns the check alone
    client.SetCookieKeepingApart([apart](const std::string& url) {
        if (RefusedOnWindowsThread())
            return std::string();
        HttpOptions options = apart;
        options.cookies = std::make_shared<const SecretText>(SessionCookies(apart, url));
        return HttpGetWith(options, url);
    });
    client.SetOneConnectionQuery(
        [transport, base = client.BaseUrl()] { return SpeaksHttp2(transport, base); });
    client.SetFailureNote(std::move(note));
    return client;
}

void SaveSettingsOrLog(const AppContext& context) {
    const SettingsFileResult saved = SaveSettings(context.settingsFile, Settings());
    if (!saved.ok)
        qWarning("favorite: settings not saved: %s", saved.error.c_str());
}

std::filesystem::path OfflineCopyFileOf(const AppContext& context, const std::string& userId) {
    return OfflineCopyFile(context.settingsFile.parent_path(), context.service.BaseUrl(), userId);
}

void ApplyAutoRun(const AppContext& context, bool on) {
    if (context.autostart == nullptr)
        return;  // a context without an autostart entry (tests of other parts)
    const std::string error = on ? context.autostart->Write() : context.autostart->Remove();
    if (!error.empty())
        qWarning("favorite: autostart entry not %s: %s", on ? "written" : "removed", error.c_str());
}

}  // namespace fav
