// The export as a folder tree of Internet shortcut files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

#include "exchange/export_writers.h"
#include "exchange/text_encoding.h"
#include "exchange/url_shortcut.h"
#include "model/file_name_clean.h"
#include "model/web_address.h"
#include "service/code_page.h"
#include "system/write_all.h"

namespace fav {
namespace {

namespace fs = std::filesystem;

// Leaves room for " (NNNN)", ".url" and the temporary suffix within the 255
// bytes a file name may have.
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::string_view kUnnamed = "이름 없음";

// Paths are relative to the export folder: every one is reached from that
// folder's descriptor, one name at a time, and never through a link.
struct PlannedFile {
    fs::path folder;  // "" for the export folder itself
    std::string name;
    std::string temporaryName;
    std::string bytes;
};

struct Plan {
    std::vector<fs::path> folders;  // parents first
    std::vector<PlannedFile> files;
};

// Owns one file descriptor and closes it when it goes.
class Descriptor final {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);  // a folder opened for reading: nothing to lose
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

bool IsReservedOnWindows(std::string_view name) {
    const std::string lower = AsciiLower(name.substr(0, name.find('.')));
    static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
    for (const std::string_view reserved : kPlain) {
        if (lower == reserved)
            return true;
    }
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
           lower[3] >= '1' && lower[3] <= '9';
}

// Cuts at a character boundary.
std::string CutUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

// Gives each name of one folder its own spelling, ignoring case as Windows does.
class UniqueNames final {
public:
    std::string Take(const std::string& base, std::string_view extension) {
        std::string candidate = base;
        for (int attempt = 2; !taken_.insert(AsciiLower(candidate) + std::string(extension)).second;
             ++attempt)
            candidate = base + " (" + std::to_string(attempt) + ")";
        return candidate + std::string(extension);
    }

private:
    std::set<std::string> taken_;
};

std::string TemporaryName(const std::string& final) {
    static std::atomic<unsigned> counter{0};
    return "." + final + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

Plan PlanFiles(const std::vector<Bookmark>& items, ExportResult& result) {
    Plan plan;
    struct Frame {
        const std::vector<Bookmark>* items;
        fs::path folder;
    };
    std::vector<Frame> frames{{&items, fs::path()}};
    while (!frames.empty()) {
        const Frame frame = std::move(frames.back());
        frames.pop_back();
        UniqueNames names;
        for (const Bookmark& item : *frame.items) {
            const std::string safe = SafeFileName(item.name);
            if (item.isFolder()) {
                const fs::path folder = frame.folder / names.Take(safe, "");
                plan.folders.push_back(folder);
                ++result.folders;
                frames.push_back({&item.children, folder});
            } else {
                std::string name = names.Take(safe, ".url");
                std::string temporary = TemporaryName(name);
                plan.files.push_back({frame.folder, std::move(name), std::move(temporary),
                                      RenderUrlShortcut(ExportedAddress(item.url))});
                ++result.sites;
            }
        }
    }
    return plan;
}

std::string SystemError(const std::string& what, const fs::path& path) {
    return what + ": " + DecodeFileName(path.string()) + " (" + std::strerror(errno) + ")";
}

constexpr std::string_view kLinkRefused =
    "링크(바로 가기)인 폴더에는 내보내지 않습니다. 다른 폴더 이름을 정해 주세요";

// The folder `name` inside `parent`, made when missing, opened without
// following a link: a link planted where a folder of the export is (to the
// user's own files, or another user's) is refused, never written through.
Descriptor OpenFolderIn(int parent, const std::string& name, const fs::path& shown,
                        std::string& error) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        error = SystemError("폴더를 만들 수 없습니다", shown);
        return {};
    }
    Descriptor folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        error = errno == ELOOP || errno == ENOTDIR
                    ? std::string(kLinkRefused) + ": " + DecodeFileName(shown.string())
                    : SystemError("폴더를 열 수 없습니다", shown);
    }
    return folder;
}

// A folder of the export (a path relative to it), reached name by name from
// the export folder's own descriptor.
Descriptor OpenBelow(int top, const fs::path& relative, const fs::path& target,
                     std::string& error) {
    Descriptor current(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    if (!current) {
        error = SystemError("폴더를 열 수 없습니다", target);
        return {};
    }
    fs::path shown = target;
    for (const fs::path& part : relative) {
        shown /= part;
        current = OpenFolderIn(current.get(), part.string(), shown, error);
        if (!current)
            return {};
    }
    return current;
}

// Written without a flush of its own: one flush of the whole file system
// follows before any file gets its name. O_EXCL with O_NOFOLLOW: never a file
// that is there already, nor one a link names.
std::string WriteNewFile(int folder, const std::string& name, const fs::path& shown,
                         std::string_view bytes) {
    const int fd =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return SystemError("파일을 만들 수 없습니다", shown);
    std::string error;
    if (!WriteAll(fd, bytes))
        error = SystemError("파일을 쓸 수 없습니다", shown);
    if (::close(fd) != 0 && error.empty())
        error = SystemError("파일을 쓸 수 없습니다", shown);
    return error;
}

std::string FlushFileSystem(int folder, const fs::path& shown) {
    return ::syncfs(folder) == 0 ? std::string()
                                 : SystemError("디스크에 기록할 수 없습니다", shown);
}

// The folder of each file in turn; files of one folder come together, so the
// last one opened is kept.
class FolderWalk final {
public:
    FolderWalk(int top, const fs::path& target) : top_(top), target_(target) {}

    int Open(const fs::path& relative, std::string& error) {
        if (!current_ || relative != currentPath_) {
            current_ = OpenBelow(top_, relative, target_, error);
            currentPath_ = relative;
        }
        return current_ ? current_.get() : -1;
    }

private:
    int top_;
    const fs::path& target_;
    Descriptor current_;
    fs::path currentPath_;
};

}  // namespace

std::string SafeFileName(std::string_view name) {
    std::string safe = CleanFileName(RepairUtf8(name));
    for (char& c : safe) {
        if (c == '?' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    }
    // A leading dot hides a file on Linux; Windows drops trailing dots and blanks.
    const std::size_t first = safe.find_first_not_of(". ");
    safe.erase(0, first == std::string::npos ? safe.size() : first);
    while (!safe.empty() && (safe.back() == '.' || safe.back() == ' '))
        safe.pop_back();
    safe = CutUtf8(std::move(safe), kMaxNameBytes);
    while (!safe.empty() && (safe.back() == '.' || safe.back() == ' '))
        safe.pop_back();
    if (safe.empty())
        return std::string(kUnnamed);
    if (IsReservedOnWindows(safe))
        safe += "_";
    return safe;
}

bool ExportFolderExists(const fs::path& target) {
    std::error_code error;
    return fs::exists(fs::symlink_status(target, error));
}

ExportResult ExportUrlFolder(const std::vector<Bookmark>& items, const fs::path& target,
                             bool overwrite) {
    ExportResult result;
    if (ExportFolderExists(target) && !overwrite) {
        result.targetExists = true;
        result.error = "같은 이름의 폴더가 이미 있습니다: " + DecodeFileName(target.string());
        return result;
    }
    Plan plan = PlanFiles(items, result);

    // The folder that holds the export is the user's choice and may be
    // reached through a link; from the export folder down, nothing is.
    std::error_code madeError;
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::create_directories(parent, madeError);
    const Descriptor parentFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFolder) {
        result.error = SystemError("폴더를 열 수 없습니다", parent);
        return result;
    }
    const Descriptor top =
        OpenFolderIn(parentFolder.get(), target.filename().string(), target, result.error);
    for (const fs::path& folder : plan.folders) {
        if (!result.error.empty())
            break;
        OpenBelow(top.get(), folder, target, result.error);
    }
    if (!result.error.empty())
        return result;

    FolderWalk walk(top.get(), target);
    for (const PlannedFile& file : plan.files) {
        const int folder = walk.Open(file.folder, result.error);
        if (folder < 0)
            break;
        result.error =
            WriteNewFile(folder, file.temporaryName, target / file.folder / file.name, file.bytes);
        if (!result.error.empty())
            break;
    }
    if (result.error.empty())
        result.error = FlushFileSystem(top.get(), target);
    std::size_t renamed = 0;
    while (result.error.empty() && renamed < plan.files.size()) {
        const PlannedFile& file = plan.files[renamed];
        const int folder = walk.Open(file.folder, result.error);
        if (folder < 0)
            break;
        // A link at the final name is replaced itself, never followed.
        if (::renameat(folder, file.temporaryName.c_str(), folder, file.name.c_str()) != 0)
            result.error =
                SystemError("파일 이름을 바꿀 수 없습니다", target / file.folder / file.name);
        else
            ++renamed;
    }
    if (result.error.empty())
        result.error = FlushFileSystem(top.get(), target);  // the renames themselves
    if (!result.error.empty() && renamed < plan.files.size()) {
        // What was renamed stays (whole files); the temporary ones go. Some
        // were never made, so a failure here means nothing.
        std::string ignored;
        for (std::size_t i = renamed; i < plan.files.size(); ++i) {
            const int folder = walk.Open(plan.files[i].folder, ignored);
            if (folder >= 0)
                ::unlinkat(folder, plan.files[i].temporaryName.c_str(), 0);
        }
        result.sites = static_cast<int>(renamed);
    }
    return result;
}

}  // namespace fav
