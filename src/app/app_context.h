#pragma once

#include <filesystem>
#include <string>

#include "exchange/bookmark_sources.h"
#include "service/http_get.h"
#include "service/service_client.h"

namespace fav {

class Prompts;
class AutostartEntry;
class BrowserChooser;
class BrowserStartNotice;
class BrowserThread;
class IdleWatch;
class ShellOpener;

// The service at `baseUrl` with `transport`'s CA file, for the jobs of
// request objects, which is how the windows ask: it fetches on the job's
// transfer thread. A call on the window's thread is refused as if there
// were no connection, and logged: it would freeze the window for the whole
// transfer. Why a request got no answer is logged, unless `transport` says
// whom to tell instead.
ServiceClient JobServiceClient(std::string baseUrl, HttpOptions transport = {});

// Where the service's address comes from, for the settings window.
struct ServiceAddressSetup {
    std::filesystem::path file;    // service.ini beside favorite.ini
    bool fromEnvironment = false;  // FAVORITE_SERVICE_URL decides
    HttpOptions transport;         // how a typed address is tried (an extra CA)
};

// What the forms need from the program around them. Built once at start-up;
// tests build their own with scripted prompts and temporary paths.
struct AppContext {
    Prompts* prompts = nullptr;
    std::filesystem::path settingsFile;  // favorite.ini
    // Every request of the forms and the core they call goes through it,
    // each from a request object's job on a transfer thread.
    ServiceClient service = JobServiceClient("");
    // How `service` reaches the service (its CA file), for the requests that
    // treat the session cookie in their own way (a password check, a logout).
    HttpOptions transport;
    ServiceAddressSetup serviceAddress;
    AutostartEntry* autostart = nullptr;
    ShellOpener* shell = nullptr;
    // The thread of the browser sites open in and whose windows a login
    // watch looks at: every call into that browser runs there. It outlives
    // every session, so a logout leaves the user's pages open. Null in tests
    // that open no site: then `shell` opens them and no window is found.
    BrowserThread* browser = nullptr;
    // Which browser that is, as the settings window offers it. Null in tests
    // that need none: the settings window then offers no choice.
    BrowserChooser* browserChooser = nullptr;
    // Says while that browser starts, for the main window to tell. Null in
    // tests that start none.
    BrowserStartNotice* browserStart = nullptr;
    // The idle check the main window's TimerInputCheck ticks; it lives as long
    // as the program. Null in tests that need none.
    IdleWatch* idle = nullptr;
    // A screen lock or sleep logs out too: the settings window's option, kept
    // in logout.ini beside favorite.ini and read at start-up.
    bool logoutOnLock = false;
    // Whether a sealed copy of the shown lists is kept on this computer for
    // the times the service cannot be reached: the settings window's
    // "이 컴퓨터에 저장 안 함" turns it off, kept in offline.ini beside
    // favorite.ini and read at start-up.
    bool keepOfflineCopy = true;
    // Where the PC's favourites and the browsers' bookmarks are: read from the
    // environment once at the program's entry; tests point it at their own
    // folders. Empty values mean the defaults (~/Favorites and so on).
    SourceEnvironment pcSources;
};

// Writes Settings() to the context's favorite.ini. A failure is logged, never
// shown: the settings are still in force for this run.
void SaveSettingsOrLog(const AppContext& context);

// Where the local copy of `userId`'s lists at the context's service lives.
std::filesystem::path OfflineCopyFileOf(const AppContext& context, const std::string& userId);

// Writes or removes the autostart entry; a failure is logged.
void ApplyAutoRun(const AppContext& context, bool on);

}  // namespace fav
