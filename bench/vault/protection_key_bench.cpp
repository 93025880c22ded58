// How long the protection password's key takes to derive, beside lighter and
// heavier Argon2id settings, and what sealing and opening one site password
// cost. Prints the median of a few runs of each; run by hand:
//   build/bench/vault/protection_key_bench [RUNS]
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vault/protection_key.h"
#include "vault/site_seal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes the vector by value, so sorting leaves the caller's copy as it was. For an even count it
// returns the upper of the two middle values: sorted {1,2,3,4} gives 3. It must not be given an
// empty vector, because it reads the middle element.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Argon2id with the given cost, as DeriveProtectionKey computes it.
double DeriveSeconds(std::size_t memory, unsigned long long passes) {
    unsigned char key[32];
    // The salt comes from the same server and user as the DeriveProtectionKey calls below, so only
    // the cost differs between the rows.
    const auto salt = fav::ProtectionSalt("http://127.0.0.1:8480/", "benchuser");
    const std::string password = "a protection password";
    // The clock starts after the salt is built, so only the hash itself is timed.
    const auto start = Clock::now();
    if (crypto_pwhash(key, sizeof key, password.data(), password.size(), salt.data(), passes,
                      memory, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        // memory >> 20 turns bytes into MiB for the message. Any failing setting ends the whole
        // run with exit code 1 instead of printing a partial table.
        std::fprintf(stderr, "not enough memory for %zu MiB\n", memory >> 20);
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument it makes 5 runs. Zero, a negative number, or text that atoi reads as 0 is
    // raised to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fav::EnsureSodium();
    struct Setting {
        const char* name;
        std::size_t memory;
        unsigned long long passes;
    };
    const Setting settings[] = {
        {"libsodium interactive (64 MiB, 2 passes)", crypto_pwhash_MEMLIMIT_INTERACTIVE,
         crypto_pwhash_OPSLIMIT_INTERACTIVE},
        {"protection key (64 MiB, 3 passes)", fav::kProtectionMemoryBytes, fav::kProtectionPasses},
        {"libsodium moderate (256 MiB, 3 passes)", crypto_pwhash_MEMLIMIT_MODERATE,
         crypto_pwhash_OPSLIMIT_MODERATE},
    };
    std::printf("Argon2id key derivation, median of %d runs:\n", runs);
    // Holds the median of the row whose cost equals the protection key's; every row's ratio is
    // divided by it.
    double ours = 0;
    std::vector<double> medians;
    // Each setting gets `runs` derivations; with 5 runs the median is the third fastest.
    for (const Setting& setting : settings) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i)
            times.push_back(DeriveSeconds(setting.memory, setting.passes));
        medians.push_back(Median(times));
        // The protection key's row is found by its cost rather than its place in the table, so the
        // rows can be reordered.
        if (setting.memory == fav::kProtectionMemoryBytes &&
            setting.passes == fav::kProtectionPasses)
            ours = medians.back();
    }
    // Printing waits until every median is known, since each line's ratio needs `ours`.
    for (std::size_t i = 0; i < medians.size(); ++i)
        std::printf("  %-44s %7.3f s  (%.2f x the protection key)\n", settings[i].name, medians[i],
                    medians[i] / ours);

    // The whole derivation as the client runs it, guarded memory included.
    std::vector<double> whole;
    // Timed apart from the bare Argon2id rows, so the figure includes whatever DeriveProtectionKey
    // does around the hash.
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const auto key = fav::DeriveProtectionKey("a protection password", "http://127.0.0.1:8480/",
                                                  "benchuser");
        whole.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf("  %-44s %7.3f s\n", "DeriveProtectionKey (guarded memory)", Median(whole));

    // Derived once, outside any timing, for the seal and open loops.
    const auto key =
        fav::DeriveProtectionKey("a protection password", "http://127.0.0.1:8480/", "benchuser");
    constexpr int kTexts = 20000;
    const fav::SealPlace place = fav::SealPlaceOf("benchuser", "https://mail.example.org/");
    std::vector<std::string> sealed;
    // Reserving up front keeps vector growth out of the seal timing.
    sealed.reserve(kTexts);
    auto start = Clock::now();
    // Each text differs ("site password 0", "site password 1", ...), and building the string is
    // inside the timed loop. The total is divided by kTexts: 40 ms over 20000 texts prints 2.00
    // us.
    for (int i = 0; i < kTexts; ++i)
        sealed.push_back(fav::SealText(*key, place, "site password " + std::to_string(i)));
    const double sealUs =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kTexts;
    start = Clock::now();
    std::size_t opened = 0;
    // Opens the texts sealed above with the same key and place; `opened` counts those whose status
    // is Opened, so the printed count shows how many of the 20000 came back.
    for (const std::string& text : sealed)
        opened += fav::OpenSeal(*key, place, text).status == fav::SealOpening::Opened ? 1 : 0;
    const double openUs =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kTexts;
    std::printf("Seal one site password: %.2f us; open one: %.2f us (%zu of %d opened)\n", sealUs,
                openUs, opened, kTexts);
    return 0;
}
