// Parsing a large category's favourites list, deciphering included, against
// deciphering the same cipher texts alone: the list format should cost little
// next to the cipher (goal: parse within 2x of the raw DecryptText time).
// Run: build/bench/model/favorite_list_bench

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "model/favorite_list.h"
#include "service/cipher.h"
#include "service/session_state.h"

namespace {

constexpr int kFolders = 5000;
constexpr int kSitesPerFolder = 20;  // 100 000 sites

struct Workload {
    std::string answer;
    std::vector<std::string> cipherTexts;  // every text field of the answer, in order
};

// A list as the service sends it: each folder before everything below it,
// each followed by its sites. Folders share the index space with sites.
Workload MakeWorkload() {
    fav::Session().SessionCipherKey = fav::DeriveSessionKey("benchuser");
    Workload w;
    w.answer.reserve(40 << 20);
    w.answer = "START\n";
    auto field = [&](const std::string& plain) {
        w.cipherTexts.push_back(fav::EncryptText(plain));
        w.answer += ',';
        w.answer += w.cipherTexts.back();
    };
    int siteIndex = kFolders;
    for (int folder = 1; folder <= kFolders; ++folder) {
        // The first 100 folders at the top level, the others under an earlier one.
        const int parent = folder <= 100 ? 0 : 1 + (folder * 7919) % (folder - 1);
        w.answer += "FOLDER," + std::to_string(folder) + "," + std::to_string(parent);
        field("폴더 " + std::to_string(folder));
        w.answer += folder % 3 == 0 ? ",Y\n" : ",N\n";
        for (int i = 0; i < kSitesPerFolder; ++i) {
            const std::string n = std::to_string(++siteIndex);
            w.answer += "SITE," + n + "," + std::to_string(folder);
            field("사이트 " + n);
            field("https://www.site" + n + ".co.kr/index.html");
            field(siteIndex % 2 == 0 ? "키워드 " + n : "");
            field(siteIndex % 3 == 0 ? "user" + n : "");
            field(siteIndex % 3 == 0 ? "비밀번호" + n : "");
            w.answer += '\n';
        }
    }
    w.answer += "END";
    return w;
}

const Workload& TheWorkload() {
    static const Workload workload = MakeWorkload();
    return workload;
}

void BM_ParseFavoriteList(benchmark::State& state) {
    const Workload& w = TheWorkload();
    for (auto _ : state) {
        fav::FavoriteList list = fav::ParseFavoriteList(w.answer, false);
        if (list.sites->Count() != kFolders * kSitesPerFolder)
            state.SkipWithError("sites lost");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ParseFavoriteList)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecryptTextOnly(benchmark::State& state) {
    const Workload& w = TheWorkload();
    for (auto _ : state) {
        for (const std::string& cipher : w.cipherTexts) {
            benchmark::DoNotOptimize(fav::DecryptText(cipher));
        }
    }
}
BENCHMARK(BM_DecryptTextOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps each benchmark's mean wall time per iteration for the summary.
class SummaryReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            milliseconds[run.benchmark_name()] =
                run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations);
        }
    }
    std::map<std::string, double> milliseconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const Workload& w = TheWorkload();
    std::printf("workload: %d folders, %d sites, %zu text fields, answer %.1f MB\n", kFolders,
                kFolders * kSitesPerFolder, w.cipherTexts.size(),
                static_cast<double>(w.answer.size()) / (1 << 20));

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto parse = reporter.milliseconds.find("BM_ParseFavoriteList/iterations:5");
    const auto raw = reporter.milliseconds.find("BM_DecryptTextOnly/iterations:5");
    if (parse != reporter.milliseconds.end() && raw != reporter.milliseconds.end()) {
        std::printf(
            "parse with decryption %.0f ms, DecryptText alone %.0f ms, ratio %.2f (goal 2)\n",
            parse->second, raw->second, parse->second / raw->second);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}
