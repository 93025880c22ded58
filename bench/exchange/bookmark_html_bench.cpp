// Reading a bookmark HTML file of 10 000 sites in 500 folders with Korean
// names, as a browser exports it (unclosed <DT> and <p>, entities): the file
// read and parsed, then prepared for sending into a new category, and into a
// category that holds every address already (a second import: each address
// compared as users mean it, every folder found by name).
// Run: build/bench/exchange/bookmark_html_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "exchange/bookmark_html_reader.h"
#include "exchange/import_plan.h"
#include "sample_bookmark_export.h"

namespace {

void BM_ReadBookmarkHtmlFile(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "favbench-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    const auto file = folder / "bookmarks.html";
    const std::string html = fav::bench::MakeSampleExport();
    std::ofstream(file, std::ios::binary) << html;
    std::size_t sites = 0;
    for (auto _ : state) {
        const fav::ImportedTree tree = fav::ReadBookmarkHtml(file);
        sites = fav::CountBookmarks(tree.items).sites;
    }
    std::filesystem::remove_all(folder);
    state.counters["sites"] = static_cast<double>(sites);
    state.counters["MB"] = static_cast<double>(html.size()) / 1e6;
}
BENCHMARK(BM_ReadBookmarkHtmlFile)->Unit(benchmark::kMillisecond);

void BM_PrepareImport(benchmark::State& state) {
    const fav::ImportedTree tree = fav::ParseBookmarkHtml(fav::bench::MakeSampleExport());
    std::size_t steps = 0;
    for (auto _ : state) {
        const fav::ImportPlan plan = fav::PrepareImport(tree.items);
        steps = plan.steps.size();
    }
    state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_PrepareImport)->Unit(benchmark::kMillisecond);

// The category as the first import of the same file left it.
fav::ImportTarget TargetHoldingEverything(const std::vector<fav::Bookmark>& items) {
    fav::ImportTarget target;
    struct Pending {
        const std::vector<fav::Bookmark>* items;
        std::int32_t parent;
    };
    std::vector<Pending> pending{{&items, 0}};
    std::int32_t next = 1;
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        for (const fav::Bookmark& item : *at.items) {
            if (item.isFolder()) {
                target.folders.push_back({next, at.parent, fav::CleanImportedName(item.name)});
                pending.push_back({&item.children, next++});
            } else {
                target.siteUrls.push_back(item.url);
            }
        }
    }
    return target;
}

void BM_PrepareImportIntoACategoryHoldingItAll(benchmark::State& state) {
    const fav::ImportedTree tree = fav::ParseBookmarkHtml(fav::bench::MakeSampleExport());
    const fav::ImportTarget target = TargetHoldingEverything(tree.items);
    int duplicates = 0;
    for (auto _ : state) {
        const fav::ImportPlan plan = fav::PrepareImport(tree.items, target);
        duplicates = plan.duplicates;
    }
    state.counters["duplicates"] = static_cast<double>(duplicates);
}
BENCHMARK(BM_PrepareImportIntoACategoryHoldingItAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
