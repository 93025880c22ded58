// Reading a bookmark HTML file of 10 000 sites in 500 folders with Korean
// names, as a browser exports it (unclosed <DT> and <p>, entities): the file
// read and parsed, then prepared for sending.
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

}  // namespace

BENCHMARK_MAIN();
