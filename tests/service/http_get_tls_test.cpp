// HttpGet over https against a loopback server whose certificate the test
// made: which certificates it accepts, what the caller is told when it does
// not, and the schemes it refuses.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loopback_ports.h"
#include "service/http_get.h"
#include "stub_server.h"
#include "test_certificates.h"
#include "tls_stub_server.h"

namespace fav {
namespace {

namespace fs = std::filesystem;
using testing::Credential;
using testing::kDay;
using testing::TlsStubServer;

// A loopback port bound but not listening, held for the test's life: a
// connection to it is refused, and no other program can take it meanwhile.
class RefusingPort final {
public:
    RefusingPort() : fd_(testing::BindLoopback(port_)) {}
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string Url(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/";
    }

private:
    int port_ = 0;  // before fd_: the socket's binding sets it
    int fd_;
};

class HttpGetTls : public ::testing::Test {
protected:
    HttpGetTls() {
        std::string pattern = (fs::temp_directory_path() / "favorite-tls-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    ~HttpGetTls() override { fs::remove_all(folder_); }

    std::string Write(const char* name, const std::string& text) const {
        const fs::path file = folder_ / name;
        std::ofstream(file) << text;
        return file.string();
    }

    // Fetches `url` with `caFile` as the extra CA; records every reason told.
    std::string Fetch(const std::string& url, const std::string& caFile) {
        HttpOptions options;
        options.extraCaFile = caFile;
        options.onFailure = [this](const TransportFailure& failure) {
            told_.push_back(failure.why);
            kinds_.push_back(failure.kind);
        };
        return HttpGetWith(options, url);
    }

    const Credential authority_ = testing::MakeAuthority("favorite test CA");
    fs::path folder_;
    std::vector<std::string> told_;
    std::vector<TransportFailureKind> kinds_;
};

TEST_F(HttpGetTls, CertificateOfTheExtraCaIsTrusted) {
    TlsStubServer server(testing::IssueServerCertificate(authority_, "IP:127.0.0.1"), "OK\n1");
    const std::string caFile = Write("ca.pem", authority_.CertPem());

    EXPECT_EQ(Fetch(server.baseUrl() + "version.dat", caFile), "OK\n1");
    EXPECT_TRUE(told_.empty());
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/version.dat"});
}

// Every way a certificate can fail ends as "no connection", before a single
// request (with its id and cipher texts) is sent, and the caller is told why.
TEST_F(HttpGetTls, FailedCertificateIsNoConnectionAndToldWhy) {
    const Credential stranger = testing::MakeAuthority("another CA");
    struct Case {
        const char* name;
        Credential serverCert;
        std::string caFile;
        const char* why;  // a part of the reason told
        // What the login form tells the user: not trusted, or another host's.
        TransportFailureKind kind = TransportFailureKind::CertificateUntrusted;
    };
    std::vector<Case> cases;
    cases.push_back({"a CA the system does not know",
                     testing::IssueServerCertificate(authority_, "IP:127.0.0.1"), "",
                     "certificate"});
    cases.push_back({"another CA in the extra file",
                     testing::IssueServerCertificate(authority_, "IP:127.0.0.1"),
                     Write("stranger.pem", stranger.CertPem()), "certificate"});
    cases.push_back({"a certificate for another host",
                     testing::IssueServerCertificate(authority_, "DNS:service.example,IP:10.0.0.1"),
                     Write("ca.pem", authority_.CertPem()), "127.0.0.1",
                     TransportFailureKind::CertificateOtherHost});
    cases.push_back({"an expired certificate",
                     testing::IssueServerCertificate(authority_, "IP:127.0.0.1", -2 * kDay, -kDay),
                     Write("ca.pem", authority_.CertPem()), "expired"});
    cases.push_back({"an extra CA file that is missing",
                     testing::IssueServerCertificate(authority_, "IP:127.0.0.1"),
                     (folder_ / "missing.pem").string(), "missing.pem"});
    cases.push_back({"an extra CA file that holds no certificate",
                     testing::IssueServerCertificate(authority_, "IP:127.0.0.1"),
                     Write("garbage.pem", "not a certificate\n"), "garbage.pem"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told_.clear();
        kinds_.clear();
        TlsStubServer server(c.serverCert, "OK");
        EXPECT_EQ(Fetch(server.baseUrl() + "login_check.vkp?id=a&pwd=b&key=c", c.caFile), "");
        EXPECT_TRUE(server.targets().empty());
        ASSERT_EQ(told_.size(), 1u);
        EXPECT_NE(told_.front().find(c.why), std::string::npos) << told_.front();
        EXPECT_EQ(kinds_.front(), c.kind) << told_.front();
    }
}

// The service's address is configuration; no scheme but http and https may
// turn it into a way to read files or reach other kinds of servers.
TEST_F(HttpGetTls, OnlyHttpAndHttpsAreFetched) {
    const std::string file = Write("secret.txt", "secret");
    const RefusingPort port;
    for (const std::string& url : {"file://" + file, port.Url("ftp"), port.Url("dict")}) {
        SCOPED_TRACE(url);
        told_.clear();
        EXPECT_EQ(Fetch(url, ""), "");
        ASSERT_EQ(told_.size(), 1u);
        EXPECT_NE(told_.front().find("protocol"), std::string::npos) << told_.front();
    }
}

// Over https the connect goes with TCP Fast Open, which libcurl counts as
// made at once: a refusal then shows as a failed TLS set-up, and is still
// told as no connection.
TEST_F(HttpGetTls, RefusedConnectionIsToldAndAnAnswerIsNot) {
    const RefusingPort port;
    for (const char* scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        told_.clear();
        kinds_.clear();
        EXPECT_EQ(Fetch(port.Url(scheme), ""), "");
        ASSERT_EQ(told_.size(), 1u);
        EXPECT_NE(told_.front().find("onnect"), std::string::npos) << told_.front();
        EXPECT_EQ(kinds_.front(), TransportFailureKind::NoConnection) << told_.front();
    }

    told_.clear();
    testing::StubServer plain(testing::Always("<html>Not Found</html>", 404));
    EXPECT_EQ(Fetch(plain.baseUrl() + "x", ""), "<html>Not Found</html>");
    EXPECT_TRUE(told_.empty());
}

}  // namespace
}  // namespace fav
