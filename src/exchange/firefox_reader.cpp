/*
 * Reads Firefox's bookmark database from a copy, together with its WAL when one exists, in a
 * scratch folder that removes itself. It loads every moz_bookmarks row joined with its URL and
 * hands the rows to PlacesTree. PlacesTree groups the rows by parent in position order, then walks
 * down from the root, building the exchange's tree and listing rows it cannot place as unreadable.
 * Any failure before the rows are read gives a tree that holds only a Korean error message.
 */
#include "exchange/firefox_reader.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "exchange/text_encoding.h"

namespace fav {
namespace {

namespace fs = std::filesystem;

// A folder of our own under the system's temporary folder, removed with
// everything in it when this goes out of scope.
class TemporaryFolder final {
public:
    TemporaryFolder() {
        std::error_code error;
        // mkdtemp fills in the trailing XXXXXX in place and creates the folder, so pattern then
        // holds its real path. On any failure path_ stays empty, and callers test for that.
        std::string pattern = (fs::temp_directory_path(error) / "favorite-places-XXXXXX").string();
        if (!error && ::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code error;  // best effort: a left-over copy in /tmp harms nothing
        if (!path_.empty())
            fs::remove_all(path_, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// url is empty when the LEFT JOIN finds no place row, since ColumnText turns NULL into an empty
// string.
struct Row {
    std::int64_t id = 0;
    int type = 0;
    std::int64_t parent = 0;
    std::int64_t position = 0;
    std::string title;
    std::string guid;
    std::string url;
};

constexpr int kTypeBookmark = 1;
constexpr int kTypeFolder = 2;
// The deepest level Fill descends to. Deeper folders are reported as unreadable, so the recursion
// stays bounded.
constexpr int kMaxDepth = 200;

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    return text ? RepairUtf8(reinterpret_cast<const char*>(text)) : std::string();
}

// A root's name as the user should see it. Firefox stores its roots as
// "menu", "toolbar", "unfiled" and "mobile" even in a Korean profile (older
// versions stored English captions), and nobody can rename them, so only
// those names are replaced; anything else is kept as it is.
std::string RootName(const Row& row) {
    struct Root {
        std::string_view guid, internal, english, korean;
    };
    static constexpr Root kRoots[] = {
        {"menu________", "menu", "Bookmarks Menu", "북마크 메뉴"},
        {"toolbar_____", "toolbar", "Bookmarks Toolbar", "북마크 도구 모음"},
        {"unfiled_____", "unfiled", "Other Bookmarks", "기타 북마크"},
        {"mobile______", "mobile", "Mobile Bookmarks", "모바일 북마크"},
    };
    // A root is renamed only when its guid matches and its title is empty, the internal name or
    // the English caption. For example, toolbar_____ titled "toolbar" becomes 북마크 도구 모음, but
    // titled "My bar" it stays as it is.
    for (const Root& root : kRoots) {
        if (row.guid == root.guid &&
            (row.title.empty() || row.title == root.internal || row.title == root.english))
            return std::string(root.korean);
    }
    return row.title;
}

class PlacesTree final {
public:
    explicit PlacesTree(std::vector<Row> rows) : rows_(std::move(rows)) {
        // Sorting by (parent, position) lists each folder's children in position order, and the
        // stable sort keeps database order for equal positions.
        std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
            return a.parent != b.parent ? a.parent < b.parent : a.position < b.position;
        });
        // The stored indexes point into the sorted rows_, which is not changed afterwards.
        for (std::size_t i = 0; i < rows_.size(); ++i)
            childrenOf_[rows_[i].parent].push_back(i);
    }

    ImportedTree Build() {
        ImportedTree tree;
        const auto root = std::find_if(rows_.begin(), rows_.end(),
                                       [](const Row& row) { return row.guid == "root________"; });
        const std::int64_t rootId = root != rows_.end() ? root->id : 1;
        // Marking the root as visited stops a cycle back to it from being read again. A root that
        // cannot be found falls back to id 1.
        visited_.insert(rootId);
        for (const std::size_t index : Children(rootId)) {
            const Row& row = rows_[index];
            // Only folders directly under the root become top-level entries. The tags root and any
            // id seen before are skipped.
            if (row.type != kTypeFolder || row.guid == "tags________" ||
                !visited_.insert(row.id).second)
                continue;
            Bookmark folder = Bookmark::Folder(RootName(row));
            Fill(row.id, 1, folder.name, folder.children, tree.unreadable);
            if (!folder.children.empty())
                tree.items.push_back(std::move(folder));
        }
        return tree;
    }

private:
    const std::vector<std::size_t>& Children(std::int64_t id) const {
        // A shared empty list, so a reference can be returned for a childless id without inserting
        // into the map.
        static const std::vector<std::size_t> kNone;
        const auto it = childrenOf_.find(id);
        return it == childrenOf_.end() ? kNone : it->second;
    }

    // Reads the children of folder `id`, which the user knows as `where`.
    // Separators (and any other kind of row) are no bookmarks and are passed by.
    void Fill(std::int64_t id, int depth, const std::string& where, std::vector<Bookmark>& into,
              std::vector<ImportFailure>& unreadable) {
        for (const std::size_t index : Children(id)) {
            const Row& row = rows_[index];
            const bool folder = row.type == kTypeFolder;
            // A damaged database can make a folder its own ancestor.
            if ((folder || row.type == kTypeBookmark) && !visited_.insert(row.id).second) {
                unreadable.push_back(
                    {ImportFailureReason::Unreadable, where, row.title, row.url, folder});
                continue;
            }
            if (row.type == kTypeBookmark) {
                into.push_back(Bookmark::Site(row.title, row.url));
            } else if (folder && depth >= kMaxDepth) {
                unreadable.push_back({ImportFailureReason::Unreadable, where, row.title, "", true});
            } else if (folder) {
                Bookmark sub = Bookmark::Folder(row.title);
                // Failures inside get paths such as "북마크 메뉴/Work/Old".
                Fill(row.id, depth + 1, JoinSourcePath(where, row.title), sub.children, unreadable);
                into.push_back(std::move(sub));
            }
        }
    }

    std::vector<Row> rows_;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> childrenOf_;
    std::unordered_set<std::int64_t> visited_;
};

ImportedTree Failure(std::string message) {
    ImportedTree tree;
    tree.error = std::move(message);
    return tree;
}

}  // namespace

ImportedTree ReadFirefoxPlaces(const fs::path& placesFile) {
    // Declared first, so it is destroyed last: the database and statement are closed before the
    // copies are deleted.
    const TemporaryFolder scratch;
    if (scratch.path().empty())
        return Failure("임시 폴더를 만들 수 없어 Firefox 북마크를 읽지 못했습니다.");
    const fs::path copy = scratch.path() / "places.sqlite";
    std::error_code error;
    fs::copy_file(placesFile, copy, error);
    if (error)
        return Failure("Firefox 북마크 파일을 복사할 수 없습니다: " +
                       DecodeFileName(placesFile.string()));
    // "places.sqlite" plus "-wal" gives "places.sqlite-wal". It is copied beside the copy under
    // the matching name so that SQLite sees the recent changes.
    fs::path wal = placesFile;
    wal += "-wal";
    if (fs::exists(wal, error)) {
        fs::copy_file(wal, scratch.path() / "places.sqlite-wal", error);
        if (error)
            return Failure("Firefox 북마크의 최근 변경 파일을 복사할 수 없습니다: " +
                           DecodeFileName(wal.string()));
    }

    sqlite3* raw = nullptr;
    // Only the scratch copy is opened, so anything SQLite writes while opening stays in the
    // scratch folder.
    const int opened = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // The handle is wrapped before the result is checked, because sqlite3_open_v2 can return a
    // handle even when opening fails, and that handle still needs closing.
    const std::unique_ptr<sqlite3, DatabaseCloser> db(raw);
    if (opened != SQLITE_OK)
        return Failure("Firefox 북마크 파일을 열 수 없습니다.");

    // The LEFT JOIN keeps rows that have no moz_places entry, such as folders.
    static constexpr char kQuery[] =
        "SELECT b.id, b.type, b.parent, b.position, b.title, b.guid, p.url "
        "FROM moz_bookmarks b LEFT JOIN moz_places p ON p.id = b.fk";
    sqlite3_stmt* rawStatement = nullptr;
    if (sqlite3_prepare_v2(db.get(), kQuery, -1, &rawStatement, nullptr) != SQLITE_OK)
        return Failure("Firefox 북마크 파일의 형식을 읽을 수 없습니다.");
    const std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(rawStatement);

    std::vector<Row> rows;
    // The loop ends on any code other than SQLITE_ROW. Anything but SQLITE_DONE means the read
    // stopped early.
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        Row row;
        row.id = sqlite3_column_int64(statement.get(), 0);
        row.type = sqlite3_column_int(statement.get(), 1);
        row.parent = sqlite3_column_int64(statement.get(), 2);
        row.position = sqlite3_column_int64(statement.get(), 3);
        row.title = ColumnText(statement.get(), 4);
        row.guid = ColumnText(statement.get(), 5);
        row.url = ColumnText(statement.get(), 6);
        rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE)
        return Failure("Firefox 북마크 파일을 끝까지 읽지 못했습니다.");
    return PlacesTree(std::move(rows)).Build();
}

}  // namespace fav
