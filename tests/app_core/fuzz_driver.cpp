// Runs a libFuzzer-style target where libFuzzer itself is not available: each
// file of the corpus folders as it is, then random mutations of them for the
// given number of seconds. Usage: fuzz_driver SECONDS SEED CORPUS...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string Mutate(std::string input, std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < steps; ++i) {
        const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 4) {
            case 0:  // flip a byte
                if (at < input.size())
                    input[at] = static_cast<char>(byte(random));
                break;
            case 1:  // insert a byte
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<char>(byte(random)));
                break;
            case 2:  // cut the end
                input.resize(at);
                break;
            default:  // a large count where a text's length may be
                if (at + 1 < input.size()) {
                    input[at] = static_cast<char>(0xFF);
                    input[at + 1] = static_cast<char>(random() % 2 ? 0xFF : 0x7F);
                }
                break;
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SECONDS SEED CORPUS...\n", argv[0]);
        return 2;
    }
    const auto budget = std::chrono::seconds(std::atoi(argv[1]));
    std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    std::vector<std::string> corpus{std::string()};
    for (int i = 3; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
        }
    }
    for (const std::string& input : corpus)
        Run(input);
    const auto end = std::chrono::steady_clock::now() + budget;
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int batch = 0; batch < 1000; ++batch, ++runs)
            Run(Mutate(corpus[random() % corpus.size()], random));
    }
    std::printf("fuzz_driver: %zu inputs from %zu seeds, no failure\n", runs + corpus.size(),
                corpus.size());
    return 0;
}
