// Runs a fuzz target without libFuzzer: every input of the corpus, then
// random mutations of them until a number of runs or seconds is reached. The
// run is reproducible from the seed it prints. An input that crashes the
// target is written to "fuzz-crash-input" in the working directory first.
//
//   fuzz_x [--runs N] [--seconds S] [--seed N] [--dict FILE] [--max-len N] PATH...
//
// A PATH is a corpus file or a folder of them.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "service/hex_digit.h"

// Defined by the fuzz target linked with this driver; Run ignores its return value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input under test, for the crash handler; it only reads these.
const std::uint8_t* gCurrentData = nullptr;
// Run sets both before each call, so when a signal arrives they describe the input being run.
std::size_t gCurrentSize = 0;

// Handler for crash signals. It uses only open, write and close to save the bytes, truncating any
// earlier crash file. It then restores the default action and raises the same signal, so the
// process dies as it would without the driver.
void WriteCrashInput(int signalNumber) {
    const int fd = ::open("fuzz-crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        // Best effort inside a signal handler: a short write still helps.
        [[maybe_unused]] const auto written = ::write(fd, gCurrentData, gCurrentSize);
        ::close(fd);
    }
    // The -1 leaves out the terminating NUL.
    constexpr char kNote[] = "fuzz driver: crash, input saved to fuzz-crash-input\n";
    [[maybe_unused]] const auto noted = ::write(2, kNote, sizeof kNote - 1);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// The input must outlive the call; the temporary from mutator.Next() lasts until the end of main's
// full expression.
void Run(const Bytes& input) {
    gCurrentData = input.data();
    gCurrentSize = input.size();
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

// A file that cannot be opened reads as an empty input.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// libFuzzer's dictionary format: one "quoted" word per line, with \\, \" and
// \xAB escapes; other lines are ignored.
std::vector<Bytes> ReadDictionary(const std::filesystem::path& path) {
    std::vector<Bytes> words;
    std::ifstream in(path);
    std::string line;
    // For the line kw="a\x41\"b", open and close are the first and last quotes, and the word is
    // 'a', byte 0x41, '"', 'b'.
    while (std::getline(in, line)) {
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        // A line with one quote or none has close <= open; a line that is just "" still adds an
        // empty word.
        if (line.starts_with("#") || open == std::string::npos || close <= open)
            continue;
        Bytes word;
        for (std::size_t i = open + 1; i < close; ++i) {
            // The \x escape needs two hex digits before the closing quote. Otherwise the next
            // branch keeps the character after the backslash, so "\xZZ" gives 'x', 'Z', 'Z'.
            if (line[i] == '\\' && i + 3 < close && line[i + 1] == 'x' &&
                fav::HexDigitValue(line[i + 2]) >= 0 && fav::HexDigitValue(line[i + 3]) >= 0) {
                word.push_back(static_cast<std::uint8_t>(fav::HexDigitValue(line[i + 2]) * 16 +
                                                         fav::HexDigitValue(line[i + 3])));
                i += 3;
            } else if (line[i] == '\\' && i + 1 < close) {
                // A backslash right before the closing quote falls to the else branch and is kept
                // as is.
                word.push_back(static_cast<std::uint8_t>(line[++i]));
            } else {
                word.push_back(static_cast<std::uint8_t>(line[i]));
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Each input starts from a random corpus entry, or empty, gets one to eight mutations, and is cut
// to maxLength_. Only the seed feeds the generator, so the same seed with the same corpus order
// and dictionary gives the same sequence. The corpus and the words are held by reference and must
// outlive the mutator.
class Mutator final {
public:
    Mutator(std::uint64_t seed, const std::vector<Bytes>& corpus, const std::vector<Bytes>& words,
            std::size_t maxLength)
        : random_(seed), corpus_(corpus), words_(words), maxLength_(maxLength) {}

    Bytes Next() {
        Bytes input = corpus_.empty() ? Bytes{} : corpus_[Below(corpus_.size())];
        const std::size_t steps = 1 + Below(8);
        for (std::size_t i = 0; i < steps; ++i)
            Mutate(input);
        // The cut applies only to mutated inputs; main runs corpus files at full length.
        if (input.size() > maxLength_)
            input.resize(maxLength_);
        return input;
    }

private:
    // Bound 0 returns 0 instead of building a distribution over [0, SIZE_MAX].
    std::size_t Below(std::size_t bound) {
        return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
    }

    void Mutate(Bytes& input) {
        // at lies in [0, size], so inserts may append at the end, and the runs below are clipped
        // to size - at.
        const std::size_t at = Below(input.size() + 1);
        switch (Below(6)) {
            case 0:  // flip one bit
                if (!input.empty())
                    input[Below(input.size())] ^= 1u << Below(8);
                break;
            case 1:  // insert a random byte
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::uint8_t>(Below(256)));
                break;
            case 2: {  // erase a run
                // With a size of 10 and at 7, the length is 0 to 3; at the end it is 0, and
                // nothing is erased.
                const std::size_t length = Below(std::min<std::size_t>(16, input.size() - at) + 1);
                const auto from = input.begin() + static_cast<std::ptrdiff_t>(at);
                input.erase(from, from + static_cast<std::ptrdiff_t>(length));
                break;
            }
            case 3:  // insert a word of the format
                if (!words_.empty()) {
                    const Bytes& word = words_[Below(words_.size())];
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), word.begin(),
                                 word.end());
                }
                break;
            case 4: {  // repeat a run, as lists repeat lines
                const std::size_t length = Below(std::min<std::size_t>(64, input.size() - at) + 1);
                // The run is copied first, because inserting a range of the vector into itself
                // would use iterators the insert invalidates.
                const Bytes run(input.begin() + static_cast<std::ptrdiff_t>(at),
                                input.begin() + static_cast<std::ptrdiff_t>(at + length));
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), run.begin(),
                             run.end());
                break;
            }
            // Reached only for 5. The input is kept up to at, and the rest is replaced by the tail
            // of another entry, which may be this one.
            default: {  // splice in the tail of another corpus input
                if (corpus_.empty())
                    break;
                const Bytes& other = corpus_[Below(corpus_.size())];
                const std::size_t from = Below(other.size() + 1);
                input.resize(at);
                input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from),
                             other.end());
                break;
            }
        }
    }

    std::mt19937_64 random_;
    const std::vector<Bytes>& corpus_;
    const std::vector<Bytes>& words_;
    std::size_t maxLength_;
};

struct Options {
    // Mutation stops at whichever of runs or seconds is reached first.
    long long runs = 1000000;
    double seconds = 3;
    std::uint64_t seed = 20240611;
    std::size_t maxLength = 4096;
    std::vector<Bytes> words;
    std::vector<Bytes> corpus;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag given last has no value, falls through to the path checks and is reported as
        // unknown.
        const bool hasValue = i + 1 < argc;
        if (arg == "--runs" && hasValue) {
            // atoll and atof give 0 for text that is not a number, so "--runs x" runs no
            // mutations.
            options.runs = std::atoll(argv[++i]);
        } else if (arg == "--seconds" && hasValue) {
            options.seconds = std::atof(argv[++i]);
        } else if (arg == "--seed" && hasValue) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--max-len" && hasValue) {
            options.maxLength = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--dict" && hasValue) {
            // A later --dict replaces the words of an earlier one.
            options.words = ReadDictionary(argv[++i]);
        } else if (std::filesystem::is_directory(arg)) {
            // Only regular files directly inside the folder are read; subfolders are skipped.
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file())
                    options.corpus.push_back(ReadFile(entry.path()));
            }
        } else if (std::filesystem::is_regular_file(arg)) {
            options.corpus.push_back(ReadFile(arg));
        } else {
            std::fprintf(stderr, "fuzz driver: unknown argument or missing path: %s\n",
                         arg.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    // Installed after parsing and before the first Run, so a crash while loading files saves
    // nothing.
    for (const int signalNumber : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        std::signal(signalNumber, WriteCrashInput);
    }

    // Corpus inputs run unmutated and count toward neither the run limit nor the time, because
    // start is taken afterwards.
    for (const Bytes& input : options.corpus)
        Run(input);

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration<double>(options.seconds);
    Mutator mutator(options.seed, options.corpus, options.words, options.maxLength);
    long long runs = 0;
    // Both limits are checked before each run, so one slow input can overrun the deadline.
    while (runs < options.runs && std::chrono::steady_clock::now() < deadline) {
        Run(mutator.Next());
        ++runs;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The seed is printed so a run can be repeated with --seed; reaching this line means no
    // handled signal was raised.
    std::printf("fuzz driver: %zu corpus inputs, %lld mutations in %.1f s, seed %llu, no crash\n",
                options.corpus.size(), runs, took.count(),
                static_cast<unsigned long long>(options.seed));
    return 0;
}
