/*
 * Tests ResolveSettingsFolder, which picks and creates the folder that holds the settings.
 * FAVORITE_HOME comes first. Next comes the program folder passed in, when it can be used. After
 * that comes XDG_CONFIG_HOME/favorite when that variable is absolute, and otherwise
 * HOME/.config/favorite. Failure shows as a non-empty error. ScopedEnv sets or clears one variable
 * and restores it when the scope ends, and the fixture gives each test a fresh mkdtemp root that
 * TearDown removes.
 */
#include "app_core/settings_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

namespace fav {
namespace {

// Sets or clears an environment variable for one test and puts it back.
class ScopedEnv final {
public:
    // Copies any old value into a std::string before calling setenv, because the pointer from
    // getenv may not stay valid once the variable changes. A null value unsets the variable
    // instead.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; every use passes a string
    // literal.
    const char* name_;
    std::optional<std::string> old_;
};

class SettingsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "favhome-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::filesystem::path root_;
};

// Both missing levels a and b are created, and no error is reported.
TEST_F(SettingsFolderTest, EnvironmentWinsAndIsCreated) {
    ScopedEnv home("FAVORITE_HOME", (root_ / "a" / "b").c_str());
    const SettingsFolder folder = ResolveSettingsFolder(root_);
    EXPECT_EQ(folder.path, root_ / "a" / "b");
    EXPECT_TRUE(folder.error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder.path));
}

TEST_F(SettingsFolderTest, WritableProgramFolderIsUsed) {
    // FAVORITE_HOME is cleared so the writable root given as program folder is what gets chosen.
    ScopedEnv home("FAVORITE_HOME", nullptr);
    EXPECT_EQ(ResolveSettingsFolder(root_).path, root_);
}

// A program folder that does not exist falls through to the user's config folder. A relative
// XDG_CONFIG_HOME is not used, and HOME/.config/favorite is taken instead.
TEST_F(SettingsFolderTest, OtherwiseTheUsersConfigFolder) {
    ScopedEnv home("FAVORITE_HOME", nullptr);
    const auto unusable = root_ / "no-such-program-folder";
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", (root_ / "config").c_str());
        const SettingsFolder folder = ResolveSettingsFolder(unusable);
        EXPECT_EQ(folder.path, root_ / "config" / "favorite");
        EXPECT_TRUE(std::filesystem::is_directory(folder.path));
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
        ScopedEnv userHome("HOME", root_.c_str());
        EXPECT_EQ(ResolveSettingsFolder(unusable).path, root_ / ".config" / "favorite");
    }
}

TEST_F(SettingsFolderTest, FolderThatCannotBeMadeIsReported) {
    const auto file = root_ / "plain-file";
    std::filesystem::create_directories(root_);
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fclose(f);
    }
    ScopedEnv home("FAVORITE_HOME", (file / "sub").c_str());
    // A regular file sits inside the named path, so file/sub cannot be made, and that shows as a
    // non-empty error.
    EXPECT_FALSE(ResolveSettingsFolder(root_).error.empty());
}

mode_t ModeOf(const std::filesystem::path& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The folder holds the remembered id: a folder the client makes is open to
// this user only, whatever the umask, and its own folder that an earlier
// version made open to all is closed; a folder the user named and made
// keeps the user's choice.
TEST_F(SettingsFolderTest, OnlyItsOwnerMayEnterAFolderTheClientMakes) {
    // With umask 0, a folder created under the process umask would be open to all. A 0700 result
    // therefore comes from the mode the resolver sets.
    const mode_t oldMask = ::umask(0);
    {
        ScopedEnv home("FAVORITE_HOME", (root_ / "named" / "favorite").c_str());
        EXPECT_TRUE(ResolveSettingsFolder(root_ / "missing").error.empty());
        EXPECT_EQ(ModeOf(root_ / "named" / "favorite"), 0700u);
    }
    {
        // With a trailing separator the named folder itself, not an empty last part, must get
        // 0700.
        ScopedEnv home("FAVORITE_HOME", (root_ / "trailing" / "").c_str());
        EXPECT_TRUE(ResolveSettingsFolder(root_ / "missing").error.empty());
        EXPECT_EQ(ModeOf(root_ / "trailing"), 0700u);
    }
    {
        ScopedEnv home("FAVORITE_HOME", nullptr);
        ScopedEnv xdg("XDG_CONFIG_HOME", (root_ / "config").c_str());
        const SettingsFolder fresh = ResolveSettingsFolder(root_ / "missing");
        EXPECT_TRUE(fresh.error.empty());
        EXPECT_EQ(ModeOf(fresh.path), 0700u);

        // A config folder loosened to 0755 is closed back to 0700 on the next resolve.
        ASSERT_EQ(::chmod(fresh.path.c_str(), 0755), 0);  // an earlier version's
        EXPECT_EQ(ModeOf(ResolveSettingsFolder(root_ / "missing").path), 0700u);
    }
    {
        // An existing folder that FAVORITE_HOME names keeps the 0750 it already had.
        std::filesystem::create_directories(root_ / "shared");
        ASSERT_EQ(::chmod((root_ / "shared").c_str(), 0750), 0);
        ScopedEnv home("FAVORITE_HOME", (root_ / "shared").c_str());
        EXPECT_TRUE(ResolveSettingsFolder(root_ / "missing").error.empty());
        EXPECT_EQ(ModeOf(root_ / "shared"), 0750u);
    }
    ::umask(oldMask);
}

}  // namespace
}  // namespace fav
