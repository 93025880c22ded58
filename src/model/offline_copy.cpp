#include "model/offline_copy.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <system_error>

#include "model/node_keys.h"
#include "service/secret_text.h"
#include "system/atomic_file.h"
#include "system/private_folder.h"

namespace fav {
namespace {

constexpr std::string_view kFolderName = "offline";
constexpr std::string_view kFileSuffix = ".copy";
constexpr std::size_t kTagAndHeader = kCopyHeaderBytes + 16;

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::filesystem::path OfflineCopyFile(const std::filesystem::path& settingsFolder,
                                      std::string_view serviceAddress, std::string_view userId) {
    return settingsFolder / kFolderName /
           (CopyFileStem(serviceAddress, userId) + std::string(kFileSuffix));
}

CopyBytes ReadCopyFile(const std::filesystem::path& file) {
    CopyBytes read;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        read.problem = CopyProblem::Missing;
        return read;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        read.problem = CopyProblem::Missing;
        return read;
    }
    if (static_cast<std::uint64_t>(size) > kMaxCopyBytes) {
        read.problem = CopyProblem::TooLarge;
        return read;
    }
    in.seekg(0, std::ios::beg);
    read.bytes.resize(static_cast<std::size_t>(size));
    in.read(read.bytes.data(), size);
    // A file that shrank while it was read is read as what came.
    read.bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return read;
}

std::string WriteCopyFile(const std::filesystem::path& file, std::string_view sealed) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error)
            return "cannot create " + folder.string() + ": " + error.message();
        ::chmod(folder.c_str(), 0700);
    }
    std::string why;
    if (!IsPrivateFolder(folder, &why))
        return "not written into " + folder.string() + ": " + why;
    return WriteFileAtomically(file, sealed, kPrivateFileMode);
}

std::string RemoveCopyFile(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
    return error ? "cannot remove " + file.string() + ": " + error.message() : std::string();
}

OpenedCopy OpenOfflineCopy(const std::filesystem::path& file, std::string_view password,
                           std::string_view userId) {
    OpenedCopy opened;
    CopyBytes read = ReadCopyFile(file);
    if (read.problem != CopyProblem::None) {
        opened.problem = read.problem;
        return opened;
    }
    const std::optional<CopySalt> salt = CopySaltOf(read.bytes, &opened.problem);
    if (!salt)
        return opened;
    const std::shared_ptr<const GuardedKey> key = DeriveCopyKey(password, *salt);
    std::optional<std::string> plain = OpenCopy(*key, read.bytes, &opened.problem);
    if (!plain)
        return opened;
    opened.lists = DecodeOfflineLists(*plain);
    WipeText(*plain);
    // An authentic copy whose contents do not read, or that is another
    // user's under a file name that is not its own, is no copy to show.
    if (!opened.lists || opened.lists->userId != userId) {
        opened.lists.reset();
        opened.problem = CopyProblem::Damaged;
    }
    return opened;
}

OfflineCopyKeeper::OfflineCopyKeeper(std::filesystem::path file, std::string userId,
                                     std::string password, Report report)
    : file_(std::move(file)), userId_(std::move(userId)), report_(std::move(report)) {
    auto kept = std::make_shared<std::string>(std::move(password));
    const bool posted = thread_.Post([this, kept] { DeriveKey(*kept); });
    if (!posted)
        WipeText(*kept);
}

OfflineCopyKeeper::~OfflineCopyKeeper() {
    // A write under way finishes; those waiting are dropped: the copy on the
    // disk is then the one of the last load written, whole.
    thread_.Stop();
}

void OfflineCopyKeeper::DeriveKey(std::string& password) {
    CopyBytes earlier = ReadCopyFile(file_);
    try {
        if (earlier.problem == CopyProblem::None) {
            CopyProblem problem = CopyProblem::None;
            if (const std::optional<CopySalt> salt = CopySaltOf(earlier.bytes, &problem)) {
                auto key = DeriveCopyKey(password, *salt);
                std::optional<std::string> plain = OpenCopy(*key, earlier.bytes, &problem);
                if (plain) {
                    std::optional<OfflineLists> lists = DecodeOfflineLists(*plain);
                    WipeText(*plain);
                    if (lists && lists->userId == userId_) {
                        // The earlier copy goes on: categories shown before
                        // and not this time stay in it.
                        for (auto& [category, packed] : lists->lists)
                            recent_.push_back(category);
                        lists_ = std::move(*lists);
                        key_ = std::move(key);
                        salt_ = *salt;
                    }
                }
            }
        }
        // No copy yet, or one this password does not open (the password was
        // changed, the copy damaged): a new one with a salt of its own.
        if (!key_) {
            salt_ = NewCopySalt();
            key_ = DeriveCopyKey(password, salt_);
            lists_ = OfflineLists{};
            recent_.clear();
        }
    } catch (const std::bad_alloc&) {
        Note("no memory for the copy's key: no copy is written this session");
    }
    WipeText(password);
    WipeText(earlier.bytes);
    lists_.userId = userId_;
}

void OfflineCopyKeeper::KeepCategories(const CategoryList& shown) {
    if (shown.status != CategoryListStatus::Complete)
        return;
    thread_.Post([this, shown] {
        fav::KeepCategories(lists_, shown);
        std::erase_if(recent_,
                      [this](std::int32_t category) { return !lists_.lists.contains(category); });
        Write();
    });
}

void OfflineCopyKeeper::KeepList(std::int32_t category, const FavoriteTree& tree,
                                 const SiteInfos& sites) {
    auto packed = std::make_shared<std::string>(PackList(tree, sites));
    const bool posted = thread_.Post([this, category, packed] {
        std::string& slot = lists_.lists[category];
        WipeText(slot);
        slot = std::move(*packed);
        std::erase(recent_, category);
        recent_.push_back(category);
        Write();
    });
    if (!posted)
        WipeText(*packed);
}

void OfflineCopyKeeper::Write() {
    if (!key_ || lists_.tabs.empty())
        return;  // no key (no memory for it), or no categories shown yet
    lists_.savedAt = Now();
    std::string plain = EncodeOfflineLists(lists_);
    // Past the bound, the lists shown longest ago are left out first; the
    // tabs always stay.
    while (plain.size() + kTagAndHeader > kMaxCopyBytes && !recent_.empty()) {
        const std::int32_t oldest = recent_.front();
        recent_.erase(recent_.begin());
        WipeText(lists_.lists[oldest]);
        lists_.lists.erase(oldest);
        WipeText(plain);
        plain = EncodeOfflineLists(lists_);
    }
    const std::string sealed = SealCopy(*key_, salt_, plain);
    WipeText(plain);
    Note(WriteCopyFile(file_, sealed));
}

void OfflineCopyKeeper::Flush() {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    const bool posted = thread_.Post([&] {
        const std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    if (!posted)
        return;
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

void OfflineCopyKeeper::Note(std::string problem) {
    if (!problem.empty() && report_)
        report_(problem);
    const std::lock_guard lock(noteMutex_);
    lastProblem_ = std::move(problem);
}

std::string OfflineCopyKeeper::LastProblem() const {
    const std::lock_guard lock(noteMutex_);
    return lastProblem_;
}

std::unique_ptr<OfflineCopyKeeper>& SessionOfflineCopy() {
    static std::unique_ptr<OfflineCopyKeeper> keeper;
    return keeper;
}

void KeepShownCategories(const CategoryList& shown) {
    if (SessionOfflineCopy())
        SessionOfflineCopy()->KeepCategories(shown);
}

void KeepShownList(std::int32_t category, const FavoriteTree& tree, const SiteInfos& sites) {
    if (SessionOfflineCopy())
        SessionOfflineCopy()->KeepList(category, tree, sites);
}

}  // namespace fav
