/*
 * Builds the Firefox profile folder the client runs with: a fixed table of preference names and
 * literal values becomes user.js lines, written into a folder that ProfileFolder makes under a
 * parent, followed by any lines the caller adds. The profile kind (folder name prefix, lock link
 * name and the character before the process id) is shared by the constructor and RemoveLeftovers,
 * so both see the same set of folders. FirefoxPreferences yields the same text on its own, and the
 * constructor throws BrowserError when user.js cannot be written.
 */
#include "platform/firefox/firefox_profile.h"

#include <fstream>
#include <system_error>

#include "browser/browser_objects.h"
#include "platform_core/driven/profile_folder.h"

namespace fav {
namespace {

namespace fs = std::filesystem;

// Firefox marks the profile it runs on with the link "lock", whose target
// ends in "+" and the browser's process id.
const ProfileFolderKind kFirefoxProfiles{"favorite-firefox-", "lock", '+'};

// Booleans, numbers and texts exactly as user.js writes them.
constexpr const char* kPreferences[][2] = {
    // Logins and forms stay out of the profile.
    {"signon.rememberSignons", "false"},
    {"signon.autofillForms", "false"},
    {"signon.generation.enabled", "false"},
    {"signon.management.page.breach-alerts.enabled", "false"},
    {"signon.firefoxRelay.feature", "\"disabled\""},
    {"browser.formfill.enable", "false"},
    {"extensions.formautofill.addresses.enabled", "false"},
    {"extensions.formautofill.creditCards.enabled", "false"},
    // No first-run, welcome, what's-new or default-browser pages.
    {"browser.shell.checkDefaultBrowser", "false"},
    {"browser.startup.homepage_override.mstone", "\"ignore\""},
    {"browser.startup.homepage", "\"about:blank\""},
    {"browser.startup.page", "0"},
    {"browser.startup.firstrunSkipsHomepage", "true"},
    {"startup.homepage_welcome_url", "\"\""},
    {"startup.homepage_welcome_url.additional", "\"\""},
    {"startup.homepage_override_url", "\"\""},
    {"browser.aboutwelcome.enabled", "false"},
    {"trailhead.firstrun.didSeeAboutWelcome", "true"},
    {"browser.newtabpage.enabled", "false"},
    {"browser.newtabpage.activity-stream.feeds.topsites", "false"},
    {"browser.newtabpage.activity-stream.feeds.section.topstories", "false"},
    {"browser.newtabpage.activity-stream.feeds.telemetry", "false"},
    {"browser.newtabpage.activity-stream.telemetry", "false"},
    {"browser.newtabpage.activity-stream.showSponsored", "false"},
    {"browser.newtabpage.activity-stream.showSponsoredTopSites", "false"},
    {"browser.topsites.contile.enabled", "false"},
    {"browser.uitour.enabled", "false"},
    {"browser.disableResetPrompt", "true"},
    {"browser.sessionstore.resume_from_crash", "false"},
    {"browser.tabs.warnOnClose", "false"},
    {"browser.warnOnQuit", "false"},
    {"datareporting.policy.firstRunURL", "\"\""},
    {"datareporting.policy.dataSubmissionPolicyBypassNotification", "true"},
    {"extensions.pocket.enabled", "false"},
    {"identity.fxaccounts.enabled", "false"},
    // No telemetry, health report, pings or studies.
    {"datareporting.healthreport.uploadEnabled", "false"},
    {"datareporting.policy.dataSubmissionEnabled", "false"},
    {"datareporting.usage.uploadEnabled", "false"},
    {"toolkit.telemetry.enabled", "false"},
    {"toolkit.telemetry.unified", "false"},
    {"toolkit.telemetry.archive.enabled", "false"},
    {"toolkit.telemetry.server", "\"\""},
    {"toolkit.telemetry.newProfilePing.enabled", "false"},
    {"toolkit.telemetry.shutdownPingSender.enabled", "false"},
    {"toolkit.telemetry.firstShutdownPing.enabled", "false"},
    {"toolkit.telemetry.updatePing.enabled", "false"},
    {"toolkit.telemetry.bhrPing.enabled", "false"},
    {"browser.ping-centre.telemetry", "false"},
    {"app.shield.optoutstudies.enabled", "false"},
    {"app.normandy.enabled", "false"},
    {"app.normandy.api_url", "\"\""},
    {"messaging-system.rsexperimentloader.enabled", "false"},
    {"nimbus.rollouts.enabled", "false"},
    {"browser.discovery.enabled", "false"},
    {"browser.ml.enable", "false"},
    // No crash reports.
    {"breakpad.reportURL", "\"\""},
    {"browser.tabs.crashReporting.sendReport", "false"},
    {"browser.crashReports.unsubmittedCheck.enabled", "false"},
    {"browser.crashReports.unsubmittedCheck.autoSubmit2", "false"},
    // No update, add-on, plug-in, search-engine or remote-settings checks.
    {"app.update.auto", "false"},
    {"app.update.checkInstallTime", "false"},
    {"app.update.disabledForTesting", "true"},
    {"extensions.update.enabled", "false"},
    {"extensions.update.autoUpdateDefault", "false"},
    {"extensions.getAddons.cache.enabled", "false"},
    {"extensions.systemAddon.update.enabled", "false"},
    {"extensions.systemAddon.update.url", "\"\""},
    {"extensions.blocklist.enabled", "false"},
    {"extensions.htmlaboutaddons.recommendations.enabled", "false"},
    {"media.gmp-manager.url", "\"\""},
    {"media.gmp-gmpopenh264.enabled", "false"},
    {"media.gmp-widevinecdm.enabled", "false"},
    {"browser.search.update", "false"},
    {"browser.region.update.enabled", "false"},
    {"browser.region.network.url", "\"\""},
    {"services.settings.server", "\"\""},
    {"security.remote_settings.crlite_filters.enabled", "false"},
    {"security.remote_settings.intermediates.enabled", "false"},
    {"browser.safebrowsing.malware.enabled", "false"},
    {"browser.safebrowsing.phishing.enabled", "false"},
    {"browser.safebrowsing.downloads.enabled", "false"},
    {"browser.safebrowsing.downloads.remote.enabled", "false"},
    {"browser.safebrowsing.blockedURIs.enabled", "false"},
    {"browser.safebrowsing.provider.google.updateURL", "\"\""},
    {"browser.safebrowsing.provider.google4.updateURL", "\"\""},
    {"browser.safebrowsing.provider.mozilla.updateURL", "\"\""},
    {"geo.provider.network.url", "\"\""},
    // No probes and no guessing ahead.
    {"network.captive-portal-service.enabled", "false"},
    {"network.connectivity-service.enabled", "false"},
    {"network.trr.mode", "5"},
    {"network.dns.disablePrefetch", "true"},
    {"network.prefetch-next", "false"},
    {"network.predictor.enabled", "false"},
    {"network.http.speculative-parallel-limit", "0"},
    {"browser.urlbar.speculativeConnect.enabled", "false"},
    {"browser.places.speculativeConnect.enabled", "false"},
    {"browser.search.suggest.enabled", "false"},
    {"browser.urlbar.suggest.quicksuggest.sponsored", "false"},
    {"browser.urlbar.suggest.quicksuggest.nonsponsored", "false"},
    // The remote agent is ours: only WebDriver BiDi, and none of the
    // automation defaults (they would turn off the pop-up blocker and the
    // like in the user's own browsing).
    {"remote.active-protocols", "1"},
    {"remote.prefs.recommended", "false"},
};

}  // namespace

// Each table pair becomes one line in table order, `user_pref("name", value);`, with the value
// pasted in as it stands; that is why text values carry their own quotes in the table. For example
// {"browser.startup.page", "0"} gives user_pref("browser.startup.page", 0); and
// {"browser.startup.homepage", "\"about:blank\""} gives user_pref("browser.startup.homepage",
// "about:blank");.
std::string FirefoxPreferences() {
    std::string text;
    // The name goes between quotes unchanged, so a table name must hold no quote or backslash of
    // its own.
    for (const auto& [name, value] : kPreferences)
        text += std::string("user_pref(\"") + name + "\", " + value + ");\n";
    return text;
}

// Static, so it needs no profile of this run; it passes the same kind the constructor uses, so
// only folders with the Firefox prefix and its lock rule are looked at.
void FirefoxProfile::RemoveLeftovers(const std::filesystem::path& parent) {
    RemoveAbandonedProfiles(parent, kFirefoxProfiles);
}

// The base constructor runs first and makes the folder, so Path() already names it when user.js is
// written.
FirefoxProfile::FirefoxProfile(const fs::path& parent, const std::string& extraPreferences)
    : ProfileFolder(parent, kFirefoxProfiles) {
    // Truncating replaces any user.js already in the folder instead of adding to it.
    std::ofstream prefs(Path() / "user.js", std::ios::trunc);
    // The caller's lines follow the fixed ones unchanged and unchecked, so an extra line naming a
    // preference from the table comes later in the file than the table's own line.
    prefs << FirefoxPreferences() << extraPreferences;
    // Closing before the check flushes the buffer first, so a write that fails only at the flush
    // still shows in the stream state tested below.
    prefs.close();
    // The folder goes with the part already made.
    if (!prefs)
        throw BrowserError("cannot write the browser profile's preferences in " + Path().string());
}

}  // namespace fav
