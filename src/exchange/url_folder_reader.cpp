/*
 * Reads a folder tree of .url shortcut files into an ImportedTree. ReadUrlFolder checks that the
 * path is a directory, then ReadLevel walks it depth first. Each subfolder becomes a Bookmark
 * folder and each readable shortcut a site, and every folder or file it cannot read is recorded as
 * an ImportFailure with its path below the chosen folder. Names pass through DecodeFileName, and
 * each level lists its folders before its sites, each group sorted by name.
 */
#include "exchange/url_folder_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "exchange/text_encoding.h"
#include "exchange/url_shortcut.h"
#include "service/code_page.h"

namespace fav {
namespace {

namespace fs = std::filesystem;

// Shortcut files are a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxShortcutBytes = 64 * 1024;
// Deeper than any real Favorites folder; keeps a hostile tree finite.
constexpr int kMaxDepth = 64;

bool HasUrlExtension(const std::string& fileName) {
    // Requires more than the four extension characters, so a file named only ".url" is not taken;
    // the extension compares without regard to ASCII case.
    return fileName.size() > 4 && AsciiLower(fileName.substr(fileName.size() - 4)) == ".url";
}

std::optional<std::string> ReadSmallFile(const fs::path& path) {
    std::error_code error;
    // The size is checked before opening, so a file whose size cannot be read or exceeds the limit
    // is never loaded into memory.
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kMaxShortcutBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a hard read error rejects the file.
    if (in.bad())
        return std::nullopt;
    return bytes;
}

bool NameOrder(const Bookmark& a, const Bookmark& b) {
    // Orders by ASCII-lowercased name, then by the raw bytes, so names differing only in case
    // still get a fixed order.
    const std::string la = AsciiLower(a.name), lb = AsciiLower(b.name);
    return la != lb ? la < lb : a.name < b.name;
}

// Reads `folder`, which the user knows as `where` below the chosen folder.
void ReadLevel(const fs::path& folder, int depth, const std::string& where,
               std::vector<Bookmark>& into, std::vector<ImportFailure>& unreadable) {
    const auto unreadableHere = [&](std::string name, bool isFolder) {
        unreadable.push_back(
            {ImportFailureReason::Unreadable, where, std::move(name), "", isFolder});
    };
    // This folder itself, named as its parent lists it.
    const auto unreadableFolder = [&] {
        // The folder is reported under its parent's path, which is the part of `where` before the
        // last '/', or empty at the top level.
        const std::size_t slash = where.rfind('/');
        unreadable.push_back({ImportFailureReason::Unreadable,
                              slash == std::string::npos ? std::string() : where.substr(0, slash),
                              DecodeFileName(folder.filename().string()), "", true});
    };
    std::error_code error;
    // A folder that cannot be opened is an error to report, not an empty one.
    fs::directory_iterator it(folder, error);
    if (error) {
        unreadableFolder();
        return;
    }
    std::vector<Bookmark> folders, sites;
    // An iteration error reports this folder once and stops, keeping the entries read so far.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            unreadableFolder();
            break;
        }
        const fs::directory_entry& entry = *it;
        const std::string rawName = entry.path().filename().string();
        std::error_code kindError;
        // Symbolic links to directories are skipped, so a link cycle cannot recurse; symlinked
        // shortcut files are still read.
        if (entry.is_symlink(kindError) && entry.is_directory(kindError))
            continue;
        if (entry.is_directory(kindError)) {
            // At the depth limit a subfolder is reported as unreadable instead of being entered.
            if (depth >= kMaxDepth) {
                unreadableHere(DecodeFileName(rawName), true);
                continue;
            }
            Bookmark sub = Bookmark::Folder(DecodeFileName(rawName));
            // The child's path is built from its decoded name, the one its Bookmark carries.
            ReadLevel(entry.path(), depth + 1, JoinSourcePath(where, sub.name), sub.children,
                      unreadable);
            folders.push_back(std::move(sub));
        } else if (HasUrlExtension(rawName) && entry.is_regular_file(kindError)) {
            const auto bytes = ReadSmallFile(entry.path());
            // Missing, oversized or unparsable shortcuts all become the same kind of failure.
            const auto url = bytes ? ParseUrlShortcut(*bytes) : std::nullopt;
            if (!url) {
                unreadableHere(DecodeFileName(rawName), false);
                continue;
            }
            // The site's name is the file name minus the .url extension.
            sites.push_back(
                Bookmark::Site(DecodeFileName(rawName.substr(0, rawName.size() - 4)), *url));
        }
    }
    std::sort(folders.begin(), folders.end(), NameOrder);
    std::sort(sites.begin(), sites.end(), NameOrder);
    // Appending keeps whatever `into` already held, with this level's folders ahead of its sites.
    std::move(folders.begin(), folders.end(), std::back_inserter(into));
    std::move(sites.begin(), sites.end(), std::back_inserter(into));
}

}  // namespace

ImportedTree ReadUrlFolder(const fs::path& folder) {
    ImportedTree tree;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        // The message carries the decoded path, so a CP949 folder name still shows as readable
        // text.
        tree.error = "즐겨찾기 폴더를 찾을 수 없습니다: " + DecodeFileName(folder.string());
        return tree;
    }
    ReadLevel(folder, 0, "", tree.items, tree.unreadable);
    return tree;
}

}  // namespace fav
