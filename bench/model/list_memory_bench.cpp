// The memory a favourites list costs the client's model while it is read
// and once placed, against the answer's size: for each list, a child
// process feeds the answer in transfer-sized pieces (as the transport does:
// the answer is never whole in memory) and reports its peak resident memory
// above what it held before. Minimal lines are what a hostile service sends
// to cost the most per byte; "typical" lines carry a name and an address
// as the client stores them. Lists past their bounds (items, or items
// against the answer's bytes) are refused as they arrive.
//
//   list_memory_bench [items…]     (default: 100000 300000 500000 1000000 12000000)

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/favorite_list_reader.h"
#include "service/cipher.h"

namespace {

constexpr char kKey[] = "K7tQ2mX9pL4wR8vN";

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    }
    return -1;
}

struct Figures {
    unsigned long long answerBytes = 0;
    long peakKb = 0;
    bool refused = false;
};

Figures Measure(std::size_t items, bool typical) {
    const std::string name = fav::EncryptWithKey(kKey, "네이버 메일");
    const std::string url = fav::EncryptWithKey(kKey, "https://mail.naver.com/login/");
    // The peak is counted from here on.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS:");

    fav::FavoriteListReader reader(false, kKey);
    Figures figures;
    std::string piece;
    bool fed = reader.Feed("START\n");
    figures.answerBytes += 6;
    for (std::size_t i = 1; i <= items && fed;) {
        piece.clear();
        while (piece.size() < 16 * 1024 && i <= items) {
            piece += "SITE,";
            piece += std::to_string(i++);
            piece += typical ? ",0," + name + "," + url + ",,,\n" : ",0,,,,,\n";
        }
        figures.answerBytes += piece.size();
        fed = reader.Feed(piece);
    }
    if (fed) {
        reader.Feed("END");
        figures.answerBytes += 3;
    }
    const fav::FavoriteList list = reader.Finish();
    figures.refused = list.tooLarge;
    figures.peakKb = StatusKb("VmHWM:") - before;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {100'000, 300'000, 500'000, 1'000'000, 12'000'000};
    std::printf("%-8s %10s %12s %12s %8s  %s\n", "lines", "items", "answer MB", "peak +MB", "ratio",
                "outcome");
    for (const bool typical : {false, true}) {
        for (const std::size_t items : sizes) {
            int pipeFds[2];
            if (::pipe(pipeFds) != 0)
                return 1;
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(pipeFds[0]);
                const Figures figures = Measure(items, typical);
                (void)!::write(pipeFds[1], &figures, sizeof figures);
                ::_exit(0);
            }
            ::close(pipeFds[1]);
            Figures figures;
            const bool got = ::read(pipeFds[0], &figures, sizeof figures) == sizeof figures;
            ::close(pipeFds[0]);
            ::waitpid(child, nullptr, 0);
            if (!got)
                return 1;
            // A refused list is counted up to where its transfer stopped.
            const double answerMb = static_cast<double>(figures.answerBytes) / (1 << 20);
            const double peakMb = static_cast<double>(figures.peakKb) / 1024;
            std::printf("%-8s %10zu %12.1f %12.1f %7.1fx  %s\n", typical ? "typical" : "minimal",
                        items, answerMb, peakMb, peakMb / answerMb,
                        figures.refused ? "refused (read up to the bound)" : "loaded");
            std::fflush(stdout);
        }
    }
}
