#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/offline_lists.h"
#include "system/task_thread.h"
#include "vault/copy_seal.h"

namespace fav {

// Where one user's copy of one service lives: a folder "offline" in the
// settings folder, open to this user alone, and a file named after neither.
// The name follows the service's host alone, as it always did: services on
// two ports of one host take turns at one file.
std::filesystem::path OfflineCopyFile(const std::filesystem::path& settingsFolder,
                                      std::string_view serviceAddress, std::string_view userId);

// The service a copy is bound to: its host in lower case and its port
// ("fav.example.org:443", "[::1]:8480"), the scheme's port when none is
// written. Sealed inside the copy, so a copy opens for that service alone.
std::string CopyServiceBinding(std::string_view serviceAddress);

// The copy's bytes, read whole up to kMaxCopyBytes; `problem` says Missing,
// NotAFile (anything but a regular file, a link to one included), TooLarge,
// or None. Never waits for a writer.
struct CopyBytes {
    CopyProblem problem = CopyProblem::None;
    std::string bytes;
};
CopyBytes ReadCopyFile(const std::filesystem::path& file);

// Writes the sealed bytes in one step with mode 0600, making the folder
// (0700) first; refuses a folder others may enter. "" on success, else why.
std::string WriteCopyFile(const std::filesystem::path& file, std::string_view sealed);

// Removes the copy; a missing one is no failure. "" on success, else why.
std::string RemoveCopyFile(const std::filesystem::path& file);

// A copy opened with a typed password, with no service: the lists, and the
// key that opened it. The key stays in guarded memory; the password is not
// kept.
struct OpenedCopy {
    CopyProblem problem = CopyProblem::None;
    std::optional<OfflineLists> lists;
};
// A copy of another user, or bound to another service than `serviceAddress`
// (OtherService), or to none (Unbound: written before copies named their
// service, when only the host was in the file's name), does not open.
OpenedCopy OpenOfflineCopy(const std::filesystem::path& file, std::string_view password,
                           std::string_view userId, std::string_view serviceAddress);

// The session's copy of what it showed: once a login has succeeded it
// derives the copy's key from the account password on a thread of its own
// (the password is wiped as soon as the key is made), takes the earlier copy
// in when that key opens it, and then seals and writes the copy again after
// every load it is told of. Only the key and the lists are kept; both go with
// this object, which the session's end drops (ForgetSessionSecrets). The copy
// is bound to `serviceAddress`; an earlier copy bound to another service or
// to none is not taken in but written over.
class OfflineCopyKeeper final {
public:
    // `report` is told of every write that failed, on the keeper's thread
    // (the program logs it: a copy that is not written costs nothing now).
    using Report = std::function<void(const std::string& problem)>;
    OfflineCopyKeeper(std::filesystem::path file, std::string_view serviceAddress,
                      std::string userId, std::string password, Report report = {});
    ~OfflineCopyKeeper();
    OfflineCopyKeeper(const OfflineCopyKeeper&) = delete;
    OfflineCopyKeeper& operator=(const OfflineCopyKeeper&) = delete;

    // The tabs a load showed, and the tab chosen.
    void KeepCategories(const CategoryList& shown);
    // The list a load showed for `category`; packed here, on the caller's
    // thread, since the records may change once it goes on.
    void KeepList(std::int32_t category, const FavoriteTree& tree, const SiteInfos& sites);

    // The account password became `password`: the copy is sealed again at
    // once under a key made from it with a salt of its own, so it opens with
    // the new password and no longer with the old one, and what is written
    // later goes under that key. The password is wiped once the key is
    // made. Without the memory for the key, nothing more is written this
    // session (the copy on the disk, under the old password, is written
    // over at the next login).
    void Rekey(std::string password);

    // Waits until what was handed over is written: for tests and the end.
    void Flush();
    // What went wrong with the last write, "" when it went well.
    std::string LastProblem() const;
    const std::filesystem::path& File() const { return file_; }

private:
    void DeriveKey(std::string& password);
    void Write();
    void Note(std::string problem);

    const std::filesystem::path file_;
    const std::string service_;
    const std::string userId_;
    const Report report_;
    // Touched on the thread only.
    std::shared_ptr<const GuardedKey> key_;
    CopySalt salt_{};
    OfflineLists lists_;
    std::vector<std::int32_t> recent_;  // categories by last showing, latest last
    mutable std::mutex noteMutex_;
    std::string lastProblem_;
    TaskThread thread_;  // last: goes first, before what its tasks use
};

// The session global: the running session's keeper, or null (none kept, an
// offline view, no session). The session's end resets it.
std::unique_ptr<OfflineCopyKeeper>& SessionOfflineCopy();

// What a load shows goes to the session's keeper, when there is one.
void KeepShownCategories(const CategoryList& shown);
void KeepShownList(std::int32_t category, const FavoriteTree& tree, const SiteInfos& sites);

}  // namespace fav
