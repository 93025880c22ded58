// The storage's side of a bulk add: bulks of each size (folders of twenty
// sites, texts as long as real cipher texts) stored through AddBulk, on
// SQLite and, when a PostgreSQL URI is given or FAVORITE_TEST_PG_URI is set,
// on PostgreSQL, sizes side by side in one run. Each bulk goes into a fresh
// category of a fresh account; the median and the quickest of the runs are
// printed.
//
//   favorite-server-bulk-bench [--sizes N,N...] [--runs N] [--pg URI]
//       [--sqlite-only]
//
// The PostgreSQL database should be a throwaway one: the accounts are made
// anew and left there.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "server/accounts/password_hash.h"
#include "server/storage/backend/store_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
using fav::server::BulkEntry;
using fav::server::StoreCode;

struct Options {
    std::vector<std::size_t> sizes{4000, 5000};
    int runs = 5;
    std::string pg;
    bool sqliteOnly = false;
};

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: favorite-server-bulk-bench [--sizes N,N...] [--runs N] [--pg URI] "
                 "[--sqlite-only]\n");
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    if (const char* uri = std::getenv("FAVORITE_TEST_PG_URI"))
        o.pg = uri;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--sizes" && hasValue) {
            o.sizes.clear();
            std::string list = argv[++i];
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                const long size = std::atol(list.substr(at, comma - at).c_str());
                if (size <= 0)
                    Usage();
                o.sizes.push_back(static_cast<std::size_t>(size));
                at = comma + 1;
            }
        } else if (arg == "--runs" && hasValue) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--pg" && hasValue) {
            o.pg = argv[++i];
        } else if (arg == "--sqlite-only") {
            o.sqliteOnly = true;
        } else {
            Usage();
        }
    }
    return o;
}

// Text of the length a cipher text of a typical name or address has.
std::string CipherLike(std::mt19937& random, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(length, '0');
    for (char& c : text)
        c = kDigits[random() % 16];
    return text;
}

// Top-level folders of twenty sites each, as an import sends them.
std::vector<BulkEntry> Entries(std::size_t size, std::mt19937& random) {
    std::vector<BulkEntry> entries;
    entries.reserve(size);
    std::size_t folder = 0;
    while (entries.size() < size) {
        BulkEntry entry;
        if (entries.size() % 21 == 0) {
            entry.folder = true;
            entry.texts.name = CipherLike(random, 32);
            folder = entries.size() + 1;
        } else {
            entry.parentEntry = folder;
            entry.texts = {CipherLike(random, 44), CipherLike(random, 88), "", "", ""};
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Every size `runs` times, the sizes taking turns so that a change in the
// machine's load falls on each alike. False when a bulk was refused.
bool Measure(const char* name, const std::string& db, const Options& o) {
    fav::server::StoreBackend backend = fav::server::OpenStoreBackend(db, 2, {});
    fav::server::FavoriteStore& store = *backend.store;
    std::mt19937 random(7);
    const auto password = fav::server::HashPassword("pw", 1000);
    std::vector<std::vector<double>> ms(o.sizes.size());
    for (int run = 0; run < o.runs; ++run) {
        for (std::size_t s = 0; s < o.sizes.size(); ++s) {
            const std::string user = "bulk" + std::to_string(getpid()) + "r" + std::to_string(run) +
                                     "s" + std::to_string(s);
            if (store.AddUser(user, password).code != StoreCode::Ok)
                return false;
            const fav::server::StoreResult cat = store.AddCategory(user, "c");
            if (cat.code != StoreCode::Ok)
                return false;
            const std::vector<BulkEntry> entries = Entries(o.sizes[s], random);
            std::vector<std::int64_t> indexes;
            const Clock::time_point start = Clock::now();
            const fav::server::StoreResult stored =
                store.AddBulk(user, cat.index, entries, indexes);
            ms[s].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (stored.code != StoreCode::Ok || indexes.size() != entries.size()) {
                std::fprintf(stderr, "%s: a bulk of %zu was refused: %s\n", name, o.sizes[s],
                             stored.detail);
                return false;
            }
        }
    }
    for (std::size_t s = 0; s < o.sizes.size(); ++s) {
        std::printf(
            "%-10s bulk of %5zu entries: median %8.1f ms, quickest %8.1f ms (%d runs), "
            "%.1f us an entry\n",
            name, o.sizes[s], Median(ms[s]), *std::min_element(ms[s].begin(), ms[s].end()), o.runs,
            Median(ms[s]) * 1000 / static_cast<double>(o.sizes[s]));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("favorite-bulk-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    bool ok = false;
    try {
        ok = Measure("SQLite", (dir / "favorite.db").string(), o);
        if (ok && !o.pg.empty() && !o.sqliteOnly)
            ok = Measure("PostgreSQL", o.pg, o);
        else if (o.pg.empty())
            std::printf("PostgreSQL not measured: no --pg URI and no FAVORITE_TEST_PG_URI\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "favorite-server-bulk-bench: %s\n", e.what());
    }
    std::error_code ignored;  // a folder left behind in the temporary folder harms nothing
    std::filesystem::remove_all(dir, ignored);
    return ok ? 0 : 1;
}
