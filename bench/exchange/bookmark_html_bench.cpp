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

namespace {

constexpr int kFolders = 500;
constexpr int kSitesPerFolder = 20;  // 10 000 sites

// Folders five to a level of nesting, each with its sites, written as
// Chrome writes its export.
std::string MakeExport() {
    std::string html =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    int site = 0;
    int open = 0;
    for (int folder = 0; folder < kFolders; ++folder) {
        html += "<DT><H3 ADD_DATE=\"1700000000\">즐겨찾기 폴더 " + std::to_string(folder) +
                " &amp; 모음</H3>\n<DL><p>\n";
        ++open;
        for (int i = 0; i < kSitesPerFolder; ++i, ++site) {
            html += "<DT><A HREF=\"https://www.example.co.kr/게시판?id=" + std::to_string(site) +
                    "&amp;page=1\" ADD_DATE=\"1700000000\">한국어 사이트 이름 " +
                    std::to_string(site) + "</A>\n";
        }
        if (folder % 5 == 4) {
            for (; open > 0; --open)
                html += "</DL><p>\n";
        }
    }
    for (; open > 0; --open)
        html += "</DL><p>\n";
    return html + "</DL><p>\n";
}

void BM_ReadBookmarkHtmlFile(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "favbench-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    const auto file = folder / "bookmarks.html";
    const std::string html = MakeExport();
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
    const fav::ImportedTree tree = fav::ParseBookmarkHtml(MakeExport());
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
