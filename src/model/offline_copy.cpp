#include "model/offline_copy.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <system_error>

#include "model/node_keys.h"
#include "service/secret_text.h"
#include "system/atomic_file.h"
#include "system/private_folder.h"
#include "system/unique_fd.h"
#include "vault/protection_key.h"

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

std::string CopyServiceBinding(std::string_view serviceAddress) {
    std::string_view rest = serviceAddress;
    std::string scheme = "http";
    if (const std::size_t end = rest.find("://"); end != std::string_view::npos) {
        scheme.assign(rest.substr(0, end));
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        rest.remove_prefix(end + 3);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t user = rest.rfind('@'); user != std::string_view::npos)
        rest.remove_prefix(user + 1);
    std::string_view port;
    const std::size_t hostEnd = rest.starts_with('[') ? rest.find(']') : 0;
    if (hostEnd != std::string_view::npos) {
        if (const std::size_t colon = rest.find(':', hostEnd); colon != std::string_view::npos)
            port = rest.substr(colon + 1);
    }
    // "08480" is port 8480; an empty port is the scheme's.
    while (port.size() > 1 && port.front() == '0')
        port.remove_prefix(1);
    const std::string number =
        !port.empty() ? std::string(port) : (scheme == "https" ? "443" : "80");
    return ServiceHostForSalt(serviceAddress) + ":" + number;
}

CopyBytes ReadCopyFile(const std::filesystem::path& file) {
    CopyBytes read;
    // Neither waits nor follows a link: a FIFO put where the copy belongs
    // would hold open() until a writer came, and the logout that waits for
    // the keeper's thread with it; a link could lead the read anywhere.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        read.problem = errno == ELOOP ? CopyProblem::NotAFile : CopyProblem::Missing;
        return read;
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        read.problem = CopyProblem::Missing;
        return read;
    }
    if (!S_ISREG(status.st_mode)) {
        read.problem = CopyProblem::NotAFile;
        return read;
    }
    if (static_cast<std::uint64_t>(status.st_size) > kMaxCopyBytes) {
        read.problem = CopyProblem::TooLarge;
        return read;
    }
    read.bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    while (got < read.bytes.size()) {
        const ssize_t n = ::read(fd.Get(), read.bytes.data() + got, read.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // a file that shrank, or broke, while it was read is read as what came
        got += static_cast<std::size_t>(n);
    }
    read.bytes.resize(got);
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
                           std::string_view userId, std::string_view serviceAddress) {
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
    } else if (opened.lists->service != CopyServiceBinding(serviceAddress)) {
        // Another service's copy put under this one's name, or one from
        // before the binding, which may be another port's of this host.
        opened.problem =
            opened.lists->service.empty() ? CopyProblem::Unbound : CopyProblem::OtherService;
        opened.lists.reset();
    }
    return opened;
}

OfflineCopyKeeper::OfflineCopyKeeper(std::filesystem::path file, std::string_view serviceAddress,
                                     std::string userId, std::string password, Report report)
    : file_(std::move(file)),
      service_(CopyServiceBinding(serviceAddress)),
      userId_(std::move(userId)),
      report_(std::move(report)) {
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
                    // A copy of another service, or of an unknown one,
                    // is written over rather than mixed into this one's.
                    if (lists && lists->userId == userId_ && lists->service == service_) {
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
    lists_.service = service_;
}

void OfflineCopyKeeper::Rekey(std::string password) {
    auto kept = std::make_shared<std::string>(std::move(password));
    const bool posted = thread_.Post([this, kept] {
        try {
            const CopySalt salt = NewCopySalt();
            auto key = DeriveCopyKey(*kept, salt);
            WipeText(*kept);
            key_ = std::move(key);
            salt_ = salt;
        } catch (const std::bad_alloc&) {
            WipeText(*kept);
            // Written under the old key, the copy would open only with a
            // password the account no longer has.
            key_.reset();
            Note("no memory for the copy's new key: no copy is written this session");
            return;
        }
        Write();
    });
    if (!posted)
        WipeText(*kept);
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
