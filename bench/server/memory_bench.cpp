// What a favorite-server process holds under clients that ask and never
// read: a Range header of many parts, and hundreds of connections that ask
// for one list and leave it unread; then what stays once they have gone.
// Resident memory of the server process (VmRSS), in one run per server.
//
//   favorite-server-memory-bench [--server EXE] [--data DIR] [--sites N]
//       [--ranges N] [--connections N] [--url-bytes N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server_process.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/request_wrappers.h"
#include "service/service_client.h"
#include "service/session_state.h"

namespace {

using namespace std::chrono_literals;

// Defaults for a run. The two build-time definitions name the server executable and its data
// directory, and each flag below replaces one field.
struct Options {
    std::string server = FAVORITE_SERVER_EXE;
    std::string data = FAVORITE_SERVER_DATA_DIR;
    int sites = 600;
    int ranges = 700;
    int connections = 300;
    int urlBytes = 2000;
};

// Reads the VmRSS line of /proc/<pid>/status, which is given in kB, and converts it to MiB, so
// "VmRSS: 51200 kB" gives 50.0. It returns -1 when the file or the line is absent, as after the
// process has gone.
double ResidentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
}

// A connection with a tiny receive window that sends one request and never
// reads.
class Lurker final {
public:
    // The receive buffer is shrunk before connect so the small window holds from the handshake on.
    // The server soon fills it and must keep the rest of its answer in its own memory, which is
    // what the figures show.
    Lurker(int port, const std::string& request) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) [[maybe_unused]]
            const auto n = ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    }
    // Closing is the only way a lurker ends. Copies are deleted so each descriptor is closed
    // exactly once, which is why main keeps many of them in unique_ptrs.
    ~Lurker() { ::close(fd_); }
    Lurker(const Lurker&) = delete;
    Lurker& operator=(const Lurker&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Flags come in name-value pairs, so an unknown name skips its value and a trailing name with
    // no value is ignored. Numbers go through atoi, so a non-number reads as 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--server")
            o.server = argv[i + 1];
        else if (name == "--data")
            o.data = argv[i + 1];
        else if (name == "--sites")
            o.sites = std::atoi(argv[i + 1]);
        else if (name == "--ranges")
            o.ranges = std::atoi(argv[i + 1]);
        else if (name == "--connections")
            o.connections = std::atoi(argv[i + 1]);
        else if (name == "--url-bytes")
            o.urlBytes = std::atoi(argv[i + 1]);
    }
    // SIGPIPE is ignored so that a send on a connection the server has dropped fails with an error
    // instead of ending this process.
    signal(SIGPIPE, SIG_IGN);
    // Naming the directory after the process id gives concurrent runs separate databases and logs.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("favorite-memory-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    int result = 0;
    {
        // Without sessions: the account is filled and asked by id alone, as
        // raw clients that carry no cookie ask (with sessions every answer
        // would be 401).
        fav::bench::ServerProcess server(o.server, (dir / "bench.db").string(), o.data,
                                         (dir / "server.log").string(), {"--sessions", "off"});
        const int port = server.port();
        // ServerProcess reports port 0 when the server printed no "listening on" line, so nothing
        // is asked of it.
        if (port == 0) {
            std::fprintf(stderr, "memory-bench: %s did not start\n", o.server.c_str());
            return 1;
        }
        const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
        const fav::ServiceClient service(base, &fav::HttpGet);
        const std::string user = "memory";
        fav::Session().CurrentUserId = user;
        fav::Session().SessionCipherKey = fav::DeriveSessionKey(user);
        service.Call(fav::Op::AddUser, {fav::EncryptText("bench password")});
        const std::int32_t cat = fav::AddCategoryNamed(service, "메모리");
        // A zero category id stops the fill, leaving the list empty. Each site's address carries
        // urlBytes filler characters, so the list grows with sites times urlBytes: the defaults
        // give 1.2 million filler characters before encryption.
        for (int i = 0; i < o.sites && cat != 0; ++i) {
            const std::string n = std::to_string(i);
            fav::AddSite(service, cat, 0,
                         {fav::EncryptText("사이트 " + n),
                          fav::EncryptText("https://www.example-" + n + ".co.kr/" +
                                           std::string(static_cast<std::size_t>(o.urlBytes), 'p')),
                          fav::EncryptText("검색어 " + n), "", ""});
        }
        const std::string list = service.Call(fav::Op::FavoriteList, {std::to_string(cat)});
        // Built with an empty base, so only the path and query remain. It is given the leading
        // slash a raw request line needs.
        const std::string target =
            "/" + fav::BuildRequestUrl("", fav::Op::FavoriteList, user, {std::to_string(cat)});
        // Every part is "0-", which is the whole body from its first byte. With the default 700,
        // one request asks for the whole list 700 times.
        std::string ranges = "bytes=0-";
        for (int i = 1; i < o.ranges; ++i)
            ranges += ",0-";
        // Without a rendered list, the memory figures below would measure an account with nothing
        // to send.
        if (!list.starts_with(fav::kListStart)) {
            std::fprintf(stderr, "memory-bench: no list: %.60s\n", list.c_str());
            return 1;
        }
        std::printf("%s\nlist of %d sites: %zu bytes\n", o.server.c_str(), o.sites, list.size());
        std::printf("%-52s %10s\n", "state", "VmRSS MiB");
        std::printf("%-52s %10.1f\n", "after the fill", ResidentMiB(server.pid()));
        {
            // The block ends right after the reading, so the destructor closes this connection
            // before the next figure is taken.
            Lurker bomb(port,
                        "GET " + target + " HTTP/1.1\r\nHost: x\r\nRange: " + ranges + "\r\n\r\n");
            // The pause lets the server build its answer and stall on the full window before VmRSS
            // is read.
            std::this_thread::sleep_for(3s);
            std::printf("%-52s %10.1f\n",
                        (std::to_string(o.ranges) + " ranges asked, answer unread").c_str(),
                        ResidentMiB(server.pid()));
        }
        // The figure after the close shows how much of the stalled answer the server keeps once
        // its reader has gone.
        std::this_thread::sleep_for(2s);
        std::printf("%-52s %10.1f\n", "its connection closed", ResidentMiB(server.pid()));
        {
            // Held through unique_ptr since Lurker cannot be copied. Leaving the block destroys
            // the vector and closes every connection at once.
            std::vector<std::unique_ptr<Lurker>> lurkers;
            for (int i = 0; i < o.connections; ++i)
                lurkers.push_back(std::make_unique<Lurker>(
                    port, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
            std::this_thread::sleep_for(3s);
            std::printf("%-52s %10.1f\n",
                        (std::to_string(o.connections) + " connections, the list unread").c_str(),
                        ResidentMiB(server.pid()));
        }
        std::this_thread::sleep_for(3s);
        std::printf("%-52s %10.1f\n", "all of them closed", ResidentMiB(server.pid()));
        if (list.rfind("START", 0) != 0)
            result = 1;
    }
    // The error_code overload keeps remove_all from throwing. By now the inner block has ended, so
    // the server was sent SIGTERM and waited for before its database and log are removed.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}
