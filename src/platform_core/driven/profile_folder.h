#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace fav {

// Where the browsers the client drives keep their profiles, and how their
// folders are told apart: each is named `prefix`, the owning process's id,
// "-" and a random tail, and a browser running on it marks it with the link
// `lockLink`, whose target ends in `lockSeparator` and the browser's
// process id.
struct ProfileFolderKind {
    std::string prefix;  // "favorite-chromium-"
    std::string lockLink;
    char lockSeparator;
};

// Removes the profiles of this kind under `parent` that earlier runs left
// behind (a crash, a kill, a browser left open that has closed since) and
// no process uses any more. Only the user's own folders are touched; one
// that cannot be removed stays for a later run.
void RemoveAbandonedProfiles(const std::filesystem::path& parent, const ProfileFolderKind& kind);

// A fresh profile folder of one kind, readable by the user only (mode 0700),
// removed again when this object goes unless released.
class ProfileFolder {
public:
    // Makes `parent` (mode 0700) when it is missing, removes the abandoned
    // profiles there, and creates the folder. Throws BrowserError when it
    // cannot.
    ProfileFolder(const std::filesystem::path& parent, const ProfileFolderKind& kind);
    ~ProfileFolder();
    ProfileFolder(const ProfileFolder&) = delete;
    ProfileFolder& operator=(const ProfileFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Keeps the folder when this object goes; whoever takes the path removes
    // it. A later run removes it too once no browser uses it.
    std::filesystem::path Release();

private:
    std::filesystem::path path_;
};

}  // namespace fav
