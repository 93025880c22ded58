// Figures for the protocol core: the name cipher against one raw AES-128-SIV
// call on the same bytes, HttpGet against the curl command line fetching
// the same loopback URL, and the same request over https: on a kept
// connection, and on a new connection each time with the TLS session resumed
// (what a change after a pause costs).
// Run: build/bench/service/service_bench

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "service/cipher.h"
#include "service/http_get.h"
#include "service/session_state.h"
#include "stub_server.h"
#include "test_certificates.h"
#include "tls_stub_server.h"

namespace {

// 30 Korean characters: a long folder name.
const std::string kName = "가나다라마바사아자차카타파하거너더러머버서어저처커터퍼허고노";

void SetSessionKey() {
    fav::Session().SessionCipherKey = fav::DeriveSessionKey("benchuser");
}

void BM_EncryptText(benchmark::State& state) {
    SetSessionKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(fav::EncryptText(kName));
}
BENCHMARK(BM_EncryptText);

void BM_DecryptText(benchmark::State& state) {
    SetSessionKey();
    const std::string cipher = fav::EncryptText(kName);
    for (auto _ : state)
        benchmark::DoNotOptimize(fav::DecryptText(cipher));
}
BENCHMARK(BM_DecryptText);

// The floor: one AES-128-SIV encryption through OpenSSL of the same bytes
// with a key already derived, context made and freed per call.
void BM_RawSivEncrypt(benchmark::State& state) {
    unsigned char key[32];
    SHA256(reinterpret_cast<const unsigned char*>("k"), 1, key);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr);
    std::string out(kName.size() + 16, '\0');
    for (auto _ : state) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex2(ctx, cipher, key, nullptr, nullptr);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()) + 16, &n,
                          reinterpret_cast<const unsigned char*>(kName.data()),
                          static_cast<int>(kName.size()));
        EVP_EncryptFinal_ex(ctx, nullptr, &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out.data());
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out);
    }
    EVP_CIPHER_free(cipher);
}
BENCHMARK(BM_RawSivEncrypt);

fav::testing::StubServer& Server() {
    static fav::testing::StubServer server(fav::testing::Always("OK,12345"));
    return server;
}

// The request a paste sends most: a change. A read goes the same way.
const char* const kChangeTarget = "favorite_set_pos.vkp?id=a&category=1";

void BM_HttpGetLoopback(benchmark::State& state) {
    const std::string url = Server().baseUrl() + kChangeTarget;
    for (auto _ : state)
        benchmark::DoNotOptimize(fav::HttpGet(url));
}
BENCHMARK(BM_HttpGetLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A new connection for every request: the kept ones are closed first.
void BM_HttpGetLoopbackNewConnection(benchmark::State& state) {
    const std::string url = Server().baseUrl() + kChangeTarget;
    for (auto _ : state) {
        fav::CloseIdleConnections();
        benchmark::DoNotOptimize(fav::HttpGet(url));
    }
}
BENCHMARK(BM_HttpGetLoopbackNewConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same request to an https server whose CA is the extra CA file:
// argument 0 on a kept connection, 1 on a new connection with the TLS
// session resumed.
void BM_HttpsGetLoopback(benchmark::State& state) {
    const bool newConnection = state.range(0) == 1;
    const fav::testing::Credential authority = fav::testing::MakeAuthority("bench CA");
    fav::testing::TlsStubServer server(
        fav::testing::IssueServerCertificate(authority, "IP:127.0.0.1"), "OK,12345");
    const std::filesystem::path caFile =
        std::filesystem::temp_directory_path() / "favorite-bench-ca.pem";
    std::ofstream(caFile) << authority.CertPem();
    fav::HttpOptions options;
    options.extraCaFile = caFile.string();
    const std::string url = server.baseUrl() + kChangeTarget;
    if (fav::HttpGetWith(options, url) != "OK,12345")
        state.SkipWithError("the https request failed");
    for (auto _ : state) {
        if (newConnection)
            fav::CloseIdleConnections();
        benchmark::DoNotOptimize(fav::HttpGetWith(options, url));
    }
    std::filesystem::remove(caFile);
}
BENCHMARK(BM_HttpsGetLoopback)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("new_connection")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The curl command line fetching the same URL n times in one process, so the
// process start is spread over the requests as in a loop.
void BM_CurlCommandLine(benchmark::State& state) {
    const int n = 200;
    // A fresh connection per request, as HttpGet makes.
    std::string command = "curl -s -H 'Connection: close'";
    const std::string url = Server().baseUrl() + "favorite_set_pos.vkp?id=a&category=1";
    for (int i = 0; i < n; ++i)
        command += " '" + url + "'";
    command += " > /dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() / n);  // reported per request
    }
}
BENCHMARK(BM_CurlCommandLine)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
