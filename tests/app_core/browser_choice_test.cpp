// The browser choice's own small file beside favorite.ini, and the choice of
// browser from it, FAVORITE_BROWSER and what is installed.
#include "app_core/browser_choice.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app_core/settings_codec.h"
#include "platform_core/browser_locator.h"

namespace fav {
namespace {

namespace fs = std::filesystem;

// A unique temporary folder. It is created from a mkdtemp pattern and removed with everything in
// it when the object goes.
class TempFolder final {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "favbrowser-XXXXXX").string();
        // mkdtemp replaces the X's in the pattern in place and returns that buffer.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(BrowserChoiceFile, EveryKindSurvivesTheRoundTrip) {
    for (const BrowserKind kind :
         {BrowserKind::Firefox, BrowserKind::Chromium, BrowserKind::Chrome, BrowserKind::Desktop}) {
        // Checks both directions: the file text and the key names used in messages.
        EXPECT_EQ(DecodeBrowserChoice(EncodeBrowserChoice(kind)), kind);
        EXPECT_EQ(BrowserKindFromKey(BrowserKindKey(kind)), kind);
    }
    // Pins the exact text written, a key=value line ending in a newline.
    EXPECT_EQ(EncodeBrowserChoice(BrowserKind::Firefox), "browser=firefox\n");
}

TEST(BrowserChoiceFile, ReadsWhatAUserOrAnotherEditorMayHaveWritten) {
    // The cases show that spaces and a CR around the value are ignored, lines starting with ';'
    // are skipped, and a later valid line wins. An unknown browser name does not undo an earlier
    // one. Key and value are case-sensitive, and unreadable bytes give no choice.
    const struct {
        const char* text;
        std::optional<BrowserKind> choice;
    } cases[] = {
        {"browser=chromium", BrowserKind::Chromium},
        {"browser=chrome\r\n", BrowserKind::Chrome},
        {"  browser= desktop  \n", BrowserKind::Desktop},
        {"; a note\nbrowser=firefox\n", BrowserKind::Firefox},
        {"browser=firefox\nbrowser=chromium\n", BrowserKind::Chromium},  // the last one counts
        {"browser=chromium\nbrowser=opera\n", BrowserKind::Chromium},    // unknown keys skipped
        {"browser=Firefox\n", std::nullopt},
        {"browsers=firefox\n", std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe\x00\x01", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeBrowserChoice(c.text), c.choice) << c.text;
}

TEST(BrowserChoiceFile, LivesBesideFavoriteIniAndLeavesItsRecordAlone) {
    TempFolder folder;
    const fs::path ini = folder.path() / kSettingsFileName;
    const fs::path choice = folder.path() / kBrowserChoiceFileName;
    // The settings file is written first so the test can check that saving the choice leaves its
    // size unchanged.
    ASSERT_TRUE(SaveSettings(ini, SettingsRecord{}).ok);

    EXPECT_EQ(LoadBrowserChoice(choice), std::nullopt);  // none stored yet
    // An empty text means the save succeeded.
    EXPECT_EQ(SaveBrowserChoice(choice, BrowserKind::Firefox), "");
    EXPECT_EQ(LoadBrowserChoice(choice), BrowserKind::Firefox);
    EXPECT_EQ(SaveBrowserChoice(choice, BrowserKind::Desktop), "");
    EXPECT_EQ(LoadBrowserChoice(choice), BrowserKind::Desktop);
    // The record older copies read stays exactly as long as it always was.
    EXPECT_EQ(fs::file_size(ini), kSettingsBytesWithoutTexts);

    // A folder that does not exist makes the save fail with a non-empty message.
    EXPECT_NE(SaveBrowserChoice(folder.path() / "missing" / "browser.ini", BrowserKind::Chrome),
              "");
}

// A PATH of folders holding stand-ins for the browsers' programs.
class FakePath final {
public:
    // Writes a small shell script and sets its mode, 0755 or 0644, so that only the execute bit
    // decides whether a search accepts it.
    void Add(const char* folder, const char* name, bool executable = true) {
        const fs::path dir = root_.path() / folder;
        fs::create_directories(dir);
        std::ofstream(dir / name) << "#!/bin/sh\n";
        ::chmod((dir / name).c_str(), executable ? 0755 : 0644);
    }
    std::string Of(std::initializer_list<const char*> folders) const {
        std::string path;
        // Joins absolute folders under the fake root with ':' as a PATH value.
        for (const char* folder : folders)
            path += (path.empty() ? "" : ":") + (root_.path() / folder).string();
        return path;
    }
    std::string Binary(const char* folder, const char* name) const {
        return (root_.path() / folder / name).string();
    }

private:
    TempFolder root_;
};

TEST(FindInstalledBrowsers, OnePerKindInTheOfferedOrder) {
    FakePath path;
    path.Add("a", "chromium");
    path.Add("a", "firefox");
    path.Add("b", "firefox-esr");
    path.Add("b", "google-chrome-stable");
    path.Add("b", "chromium-browser");
    path.Add("c", "google-chrome", /*executable=*/false);

    // The expected list shows that the program name outranks PATH order: firefox-esr in b beats
    // firefox in a, while chromium in a beats chromium-browser in b. The google-chrome in c
    // without its execute bit is passed over, and results come in Firefox, Chromium, Chrome order.
    const auto found = FindInstalledBrowsers(path.Of({"a", "b", "c"}));
    EXPECT_EQ(found, (std::vector<InstalledBrowser>{
                         {BrowserKind::Firefox, path.Binary("b", "firefox-esr")},
                         {BrowserKind::Chromium, path.Binary("a", "chromium")},
                         {BrowserKind::Chrome, path.Binary("b", "google-chrome-stable")},
                     }));
    // An empty PATH finds nothing.
    EXPECT_TRUE(FindInstalledBrowsers("").empty());
    // Relative entries would mean the current folder: never searched.
    EXPECT_TRUE(FindInstalledBrowsers("a:.:b").empty());
}

TEST(SelectBrowser, EnvironmentThenStoredChoiceThenWhatIsInstalled) {
    FakePath path;
    path.Add("bin", "firefox-esr");
    path.Add("bin", "chromium");
    path.Add("opt", "google-chrome");
    // The bin folder holds both Firefox and Chromium, while opt holds only Chrome.
    const std::string both = path.Of({"bin"});
    const std::string chromeOnly = path.Of({"opt"});
    const std::string firefoxBin = path.Binary("bin", "firefox-esr");
    const std::string chromiumBin = path.Binary("bin", "chromium");
    const std::string chromeBin = path.Binary("opt", "google-chrome");
    using K = BrowserKind;

    // Each case gives the stored choice, the FAVORITE_BROWSER value (nullptr when unset), PATH and
    // the expected selection. The cases show that an empty value counts as unset, and that the
    // selection's last field is true only when a non-empty value was configured. A configured bare
    // name is looked up in PATH, xdg-open selects Desktop with no binary, and a configured browser
    // that cannot be found also gives Desktop. A stored choice whose browser is missing falls back
    // to what PATH offers.
    const struct {
        std::optional<K> stored;
        const char* configured;
        std::string path;
        BrowserSelection expected;
    } cases[] = {
        // Nothing stored: Chromium first, as before there was a choice.
        {std::nullopt, nullptr, both, {K::Chromium, chromiumBin, false}},
        {std::nullopt, "", both, {K::Chromium, chromiumBin, false}},
        {std::nullopt, nullptr, chromeOnly, {K::Chrome, chromeBin, false}},
        {std::nullopt, nullptr, "", {K::Desktop, "", false}},
        // The stored choice when its browser is there.
        {K::Firefox, nullptr, both, {K::Firefox, firefoxBin, false}},
        {K::Desktop, nullptr, both, {K::Desktop, "", false}},
        {K::Firefox, nullptr, chromeOnly, {K::Chrome, chromeBin, false}},  // gone: fall back
        // FAVORITE_BROWSER wins over everything.
        {K::Chromium, firefoxBin.c_str(), both, {K::Firefox, firefoxBin, true}},
        {K::Firefox, "chromium", both, {K::Chromium, chromiumBin, true}},
        {K::Firefox, chromeBin.c_str(), both, {K::Chrome, chromeBin, true}},
        {K::Firefox, "xdg-open", both, {K::Desktop, "", true}},
        // A configured browser that is missing is no browser at all.
        {K::Firefox, "/nonexistent/firefox", both, {K::Desktop, "", true}},
        {K::Firefox, "opera", both, {K::Desktop, "", true}},
    };
    // On failure the message names the configured value, or "(unset)", and the stored choice's
    // key, or "nothing".
    for (const auto& c : cases)
        EXPECT_EQ(SelectBrowser(c.stored, c.configured, c.path), c.expected)
            << (c.configured ? c.configured : "(unset)") << " stored "
            << (c.stored ? BrowserKindKey(*c.stored) : "nothing");
}

}  // namespace
}  // namespace fav
