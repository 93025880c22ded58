// The export as a folder tree of Internet shortcut files.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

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

struct PlannedFile {
    fs::path final;
    fs::path temporary;
    std::string bytes;
};

struct Plan {
    std::vector<fs::path> folders;  // parents first
    std::vector<PlannedFile> files;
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

fs::path TemporaryBeside(const fs::path& final) {
    static std::atomic<unsigned> counter{0};
    return final.parent_path() /
           ("." + final.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1)));
}

Plan PlanFiles(const std::vector<Bookmark>& items, const fs::path& target, ExportResult& result) {
    Plan plan;
    struct Frame {
        const std::vector<Bookmark>* items;
        fs::path folder;
    };
    std::vector<Frame> frames{{&items, target}};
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
                const fs::path file = frame.folder / names.Take(safe, ".url");
                plan.files.push_back(
                    {file, TemporaryBeside(file), RenderUrlShortcut(ExportedAddress(item.url))});
                ++result.sites;
            }
        }
    }
    return plan;
}

std::string SystemError(const std::string& what, const fs::path& path) {
    return what + ": " + DecodeFileName(path.string()) + " (" + std::strerror(errno) + ")";
}

// Written without a flush of its own: one flush of the whole file system
// follows before any file gets its name.
std::string WriteNewFile(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return SystemError("파일을 만들 수 없습니다", path);
    std::string error;
    if (!WriteAll(fd, bytes))
        error = SystemError("파일을 쓸 수 없습니다", path);
    if (::close(fd) != 0 && error.empty())
        error = SystemError("파일을 쓸 수 없습니다", path);
    return error;
}

std::string FlushFileSystem(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SystemError("폴더를 열 수 없습니다", folder);
    const bool flushed = ::syncfs(fd) == 0;
    std::string error =
        flushed ? std::string() : SystemError("디스크에 기록할 수 없습니다", folder);
    ::close(fd);
    return error;
}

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
    Plan plan = PlanFiles(items, target, result);

    std::error_code error;
    fs::create_directories(target, error);
    for (const fs::path& folder : plan.folders) {
        if (error)
            break;
        fs::create_directories(folder, error);
    }
    if (error) {
        result.error = "폴더를 만들 수 없습니다: " + DecodeFileName(target.string()) + " (" +
                       error.message() + ")";
        return result;
    }

    for (const PlannedFile& file : plan.files) {
        result.error = WriteNewFile(file.temporary, file.bytes);
        if (!result.error.empty())
            break;
    }
    if (result.error.empty())
        result.error = FlushFileSystem(target);
    std::size_t renamed = 0;
    while (result.error.empty() && renamed < plan.files.size()) {
        const PlannedFile& file = plan.files[renamed];
        if (std::rename(file.temporary.c_str(), file.final.c_str()) != 0)
            result.error = SystemError("파일 이름을 바꿀 수 없습니다", file.final);
        else
            ++renamed;
    }
    if (result.error.empty())
        result.error = FlushFileSystem(target);  // the renames themselves
    if (!result.error.empty() && renamed < plan.files.size()) {
        // What was renamed stays (whole files); the temporary ones go. Some
        // were never made, so a failure here means nothing.
        for (std::size_t i = renamed; i < plan.files.size(); ++i)
            ::unlink(plan.files[i].temporary.c_str());
        result.sites = static_cast<int>(renamed);
    }
    return result;
}

}  // namespace fav
