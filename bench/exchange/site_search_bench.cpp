// The search window's answer per keystroke over 100 000 loaded sites with
// Korean names, English addresses and keywords (goal: under 30 ms a query),
// and the one-off preparation when the window opens.
// Run: build/bench/exchange/site_search_bench

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "exchange/site_search.h"

namespace {

// Sites built and searched; every fourth one also gets a keyword, and each twenty share a folder.
constexpr int kSites = 100000;

const char* const kWords[] = {"네이버", "다음",    "카카오", "쇼핑", "뉴스",  "메일",  "지도",
                              "은행",   "증권",    "영화",   "음악", "게임",  "여행",  "날씨",
                              "블로그", "카페",    "사전",   "번역", "학교",  "회사",  "GitHub",
                              "Google", "YouTube", "Wiki",   "Docs", "Store", "Cloud", "Mail"};
const char* const kHosts[] = {"naver.com",  "daum.net",      "kakao.com",     "github.com",
                              "google.com", "example.co.kr", "wikipedia.org", "youtube.com"};

std::vector<fav::SearchableSite> MakeSites() {
    // A fixed seed gives the same 100 000 sites on every run, so figures from different runs
    // compare.
    std::mt19937 random(20261213);
    // The count comes from sizeof, so this works only on real arrays such as kWords (28 entries)
    // and kHosts (8); a pointer would give a wrong count.
    const auto pick = [&](auto& list) { return list[random() % (sizeof list / sizeof list[0])]; };
    std::vector<fav::SearchableSite> sites;
    sites.reserve(kSites);
    for (int i = 0; i < kSites; ++i) {
        const std::string n = std::to_string(i);
        // For i = 45 the folder is "폴더 2", since 45 / 20 = 2; i = 44 gets a keyword, i = 45 an
        // empty one.
        sites.push_back({"site" + n, std::string(pick(kWords)) + " " + pick(kWords) + " " + n,
                         "https://www." + std::string(pick(kHosts)) + "/page/" + n + "?ref=bench",
                         i % 4 == 0 ? std::string(pick(kWords)) : std::string(),
                         "폴더 " + std::to_string(i / 20), 0, std::string()});
    }
    return sites;
}

const fav::SiteSearch& Search() {
    // Built on the first call and kept, so BM_Keystroke times only Find, never the preparation.
    static const fav::SiteSearch search(MakeSites());
    return search;
}

// What the box holds after each keystroke of a few searches.
const char* const kQueries[] = {"ㄴ",         "ㄴㅇ",      "ㄴㅇㅂ",      "네",    "네이", "네이버",
                                "넹",         "네이버 ㅁ", "n",           "na",    "nav",  "naver",
                                "github.com", "MAIL",      "카카오 쇼핑", "99999", "zzzz"};

void BM_Prepare(benchmark::State& state) {
    const std::vector<fav::SearchableSite> sites = MakeSites();
    for (auto _ : state) {
        // DoNotOptimize keeps the construction from being dropped as unused work.
        fav::SiteSearch search(sites);
        benchmark::DoNotOptimize(search);
    }
    state.counters["sites"] = kSites;
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond);

void BM_Keystroke(benchmark::State& state) {
    const char* query = kQueries[state.range(0)];
    const fav::SiteSearch& search = Search();
    std::size_t found = 0;
    for (auto _ : state) {
        // Only the last iteration's count reaches the "found" counter.
        const auto result = search.Find(query);
        found = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.SetLabel(query);
    state.counters["found"] = static_cast<double>(found);
}
// One benchmark per query: indexes 0 to 16 over the 17 entries of kQueries.
BENCHMARK(BM_Keystroke)
    ->DenseRange(0, sizeof kQueries / sizeof kQueries[0] - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
