// The service address: what a typed one becomes, its file beside
// favorite.ini, and which address a start uses.
#include "app_core/service_address.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fav {
namespace {

struct TypedCase {
    const char* typed;
    ServiceAddressProblem problem;
    const char* address;  // when accepted
};

TEST(CheckServiceAddress, TypedAddresses) {
    const std::string packaged = PackagedServiceAddress();
    const TypedCase cases[] = {
        {"https://fav.example.com", ServiceAddressProblem::None, "https://fav.example.com/"},
        {"  http://127.0.0.1:8480/fav/ ", ServiceAddressProblem::None,
         "http://127.0.0.1:8480/fav/"},
        {"HTTPS://Fav.Example.com/x", ServiceAddressProblem::None, "https://Fav.Example.com/x/"},
        {"http://[::1]:8480", ServiceAddressProblem::None, "http://[::1]:8480/"},
        // The scheme decides whether the password travels in the clear: it
        // is never guessed.
        {"fav.example.com", ServiceAddressProblem::NotWeb, ""},
        {"ftp://fav.example.com/", ServiceAddressProblem::NotWeb, ""},
        {"http://", ServiceAddressProblem::NotWeb, ""},
        {"http:/fav.example.com", ServiceAddressProblem::NotWeb, ""},
        {"http://a b/", ServiceAddressProblem::NotWeb, ""},
        {"http://fav.example.com/?x=1", ServiceAddressProblem::HasQueryOrFragment, ""},
        {"http://fav.example.com/#top", ServiceAddressProblem::HasQueryOrFragment, ""},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.typed);
        const ServiceAddressCheck check = CheckServiceAddress(c.typed);
        EXPECT_EQ(check.problem, c.problem);
        if (c.problem == ServiceAddressProblem::None)
            EXPECT_EQ(check.address, c.address);
        else
            EXPECT_STRNE(ServiceAddressProblemMessage(c.problem), "");
    }
    // Nothing typed is the packaged address.
    EXPECT_EQ(CheckServiceAddress("   ").address, packaged);
    EXPECT_EQ(CheckServiceAddress("").problem, ServiceAddressProblem::None);
    EXPECT_EQ(packaged.back(), '/');
}

TEST(ServiceAddressFile, DecodesTheLastAcceptableLine) {
    EXPECT_EQ(DecodeServiceAddress("service=https://a.example/\n"), "https://a.example/");
    EXPECT_EQ(DecodeServiceAddress("  service= http://b.example \r\n"), "http://b.example/");
    EXPECT_EQ(DecodeServiceAddress("service=https://a.example/\nservice=https://c.example/"),
              "https://c.example/");
    // A line that is not an acceptable address leaves the one before it.
    EXPECT_EQ(DecodeServiceAddress("service=https://a.example/\nservice=ftp://x/\nservice=\n"),
              "https://a.example/");
    EXPECT_EQ(DecodeServiceAddress(""), std::nullopt);
    EXPECT_EQ(DecodeServiceAddress("browser=chromium\n"), std::nullopt);
    EXPECT_EQ(DecodeServiceAddress(std::string("service=http://a.example/\0x", 27)), std::nullopt);
}

TEST(ServiceAddressFile, SavedLoadedAndForgotten) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("service_address_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / kServiceAddressFileName;
    EXPECT_EQ(LoadServiceAddress(file), std::nullopt);
    EXPECT_EQ(SaveServiceAddress(file, "https://fav.example.com/"), "");
    EXPECT_EQ(LoadServiceAddress(file), "https://fav.example.com/");
    {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "service=https://fav.example.com/");
    }
    EXPECT_EQ(ForgetServiceAddress(file), "");
    EXPECT_EQ(LoadServiceAddress(file), std::nullopt);
    // Forgetting what is not there is no failure.
    EXPECT_EQ(ForgetServiceAddress(file), "");
    // A folder that cannot hold the file is told, not ignored.
    EXPECT_NE(SaveServiceAddress(folder / "missing" / "service.ini", "https://x.example/"), "");
    std::filesystem::remove_all(folder);
}

TEST(ChooseServiceAddress, EnvironmentThenStoredThenPackaged) {
    const auto env = ChooseServiceAddress("http://127.0.0.1:1/base", "https://stored.example/");
    EXPECT_EQ(env.address, "http://127.0.0.1:1/base/");
    EXPECT_EQ(env.source, ServiceAddressSource::Environment);
    const auto stored = ChooseServiceAddress("", "https://stored.example/");
    EXPECT_EQ(stored.address, "https://stored.example/");
    EXPECT_EQ(stored.source, ServiceAddressSource::Stored);
    const auto packaged = ChooseServiceAddress("", std::nullopt);
    EXPECT_EQ(packaged.address, PackagedServiceAddress());
    EXPECT_EQ(packaged.source, ServiceAddressSource::Packaged);
}

}  // namespace
}  // namespace fav
