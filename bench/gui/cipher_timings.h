#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fav::bench {

// Wall and CPU time of one way of deciphering a list's texts.
struct CipherTiming {
    double wallMs = 0;
    double cpuMs = 0;
    std::size_t plainBytes = 0;  // a check that every way read the same texts
    std::size_t failures = 0;
};

// The ways of deciphering every cipher text of a list under `keyText`, each
// with the base64url decoding and the cleaning DecryptText does:
// OpenSSL's AES-128-SIV with a fresh context and the key set for every text
// (how DecryptText worked before the key was set once: the baseline);
CipherTiming OpenSslFreshContext(const std::string& keyText,
                                 const std::vector<std::string_view>& texts);
// OpenSSL's AES-128-SIV with one context, the key set again for every text;
CipherTiming OpenSslKeyedPerText(const std::string& keyText,
                                 const std::vector<std::string_view>& texts);
// the program's own AES-SIV, built with its key for every text;
CipherTiming OwnCipherKeyedPerText(const std::string& keyText,
                                   const std::vector<std::string_view>& texts);
// the program's own AES-SIV keyed once, on `threads` threads, each with its
// own cipher and its share of the texts.
CipherTiming KeyedOnce(const std::string& keyText, const std::vector<std::string_view>& texts,
                       unsigned threads);

}  // namespace fav::bench
