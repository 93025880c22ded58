// An installed program is told from a portable one by what the install put
// around it; each finds its updater and keeps its settings accordingly.
#include "system/install_layout.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "app_core/settings_folder.h"

namespace fav {
namespace {

namespace fs = std::filesystem;

class InstallLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "favprefix-XXXXXX").string();
        prefix_ = ::mkdtemp(pattern.data());
        bin_ = prefix_ / "bin";
        fs::create_directories(bin_);
    }
    void TearDown() override { fs::remove_all(prefix_); }

    static void Touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    fs::path prefix_;
    fs::path bin_;
};

TEST_F(InstallLayoutTest, UpdaterAndSettingsFollowTheLayout) {
    struct Case {
        const char* name;
        bool desktopEntry, updaterBeside, updaterInstalled;
        bool installed;
        const char* updater;  // "beside" or "installed"
    };
    const Case cases[] = {
        {"build folder, no updater", false, false, false, false, "beside"},
        {"portable copy with its updater", false, true, false, false, "beside"},
        {"portable copy ignores a libexec beside it", false, false, true, false, "beside"},
        {"installed with its updater", true, false, true, true, "installed"},
        {"installed without an updater", true, false, false, true, "beside"},
        {"an updater beside an installed program wins", true, true, true, true, "beside"},
    };
    ::unsetenv("FAVORITE_HOME");
    ::setenv("XDG_CONFIG_HOME", (prefix_ / "config").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(prefix_ / "share");
        fs::remove_all(prefix_ / "libexec");
        fs::remove(bin_ / "autoupdate");
        const InstallLayout layout(bin_);
        if (c.desktopEntry)
            Touch(layout.DesktopEntryFile());
        if (c.updaterBeside)
            Touch(bin_ / "autoupdate");
        if (c.updaterInstalled)
            Touch(layout.InstalledUpdaterFile());

        EXPECT_EQ(layout.Installed(), c.installed);
        EXPECT_EQ(layout.UpdaterFile(), std::string(c.updater) == "installed"
                                            ? layout.InstalledUpdaterFile()
                                            : bin_ / "autoupdate");
        // A writable installed bin folder (root's /usr/bin) never gets the
        // user's favorite.ini.
        EXPECT_EQ(ResolveSettingsFolder(bin_).path,
                  c.installed ? prefix_ / "config" / "favorite" : bin_);
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(InstallLayoutTest, InstalledFilesLieBelowTheSamePrefix) {
    const InstallLayout layout(bin_);
    for (const fs::path& file : {layout.DesktopEntryFile(), layout.InstalledUpdaterFile()}) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(file, file.lexically_normal());
        const fs::path relative = file.lexically_relative(prefix_);
        EXPECT_FALSE(relative.empty());
        EXPECT_NE(*relative.begin(), "..");
    }
    EXPECT_EQ(layout.DesktopEntryFile().filename(), "favorite.desktop");
    EXPECT_EQ(layout.InstalledUpdaterFile().parent_path().filename(), "favorite");
    EXPECT_FALSE(InstallLayout("").Installed());
}

}  // namespace
}  // namespace fav
