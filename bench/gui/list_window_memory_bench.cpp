// The memory one category's list costs the whole client against the
// answer's size, the whole way: the answer served on loopback by a small
// server of this program (made as it is sent, never whole in memory), taken
// by the client's transport, read and deciphered while it arrives, the
// sites put into SiteList, the tree built in the main window's panel and
// painted. Each list loads in a process of its own, linked with the
// client's allocator, which reports its peak resident memory above what it
// held with the panel shown and empty, and what stays once the load is
// done. Beside it, the same answer fed to the model's reader alone, in
// transfer-sized pieces, shows which part is the model's.
//
// "model*" is the model with the bound on what items may cost lifted, to
// show what one item costs the model.
//
// Minimal lines ("SITE,n,0,,,,,") are what a hostile service sends to cost
// the most per byte; typical lines carry a name and an address as the
// client stores them.
//
//   list_window_memory_bench [items…]   (default: 10000 30000 100000 300000 500000 1000000
//   12000000)
//
// A list that loads must show every item; a child that fails, or a loaded
// list short of items, ends the run with a failure (a CI smoke run loads
// 2 000 items).
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/skin.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "model/favorite_list_reader.h"
#include "model/site_list.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/session_state.h"
#include "system/unique_fd.h"

namespace {

constexpr char kUser[] = "benchuser";
constexpr std::size_t kPieceBytes = 64 * 1024;

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    }
    return -1;
}

// Makes the answer a piece at a time: "START", the lines, "END".
class AnswerMaker final {
public:
    AnswerMaker(std::size_t items, bool typical, const std::string& key) : items_(items) {
        if (typical) {
            tail_ = ",0," + fav::EncryptWithKey(key, "네이버 메일") + "," +
                    fav::EncryptWithKey(key, "https://mail.naver.com/login/") + ",,,\n";
        } else {
            tail_ = ",0,,,,,\n";
        }
    }
    // The next piece, empty once the answer is whole.
    bool Next(std::string& piece) {
        piece.clear();
        if (!started_) {
            piece = "START\n";
            started_ = true;
        }
        while (piece.size() < kPieceBytes && next_ <= items_) {
            piece += "SITE,";
            piece += std::to_string(next_++);
            piece += tail_;
        }
        if (next_ > items_ && !ended_ && piece.size() < kPieceBytes) {
            piece += "END";
            ended_ = true;
        }
        return !piece.empty();
    }
    unsigned long long Size() {
        AnswerMaker copy = *this;
        unsigned long long bytes = 0;
        std::string piece;
        while (copy.Next(piece))
            bytes += piece.size();
        return bytes;
    }

private:
    std::size_t items_;
    std::string tail_;
    std::size_t next_ = 1;
    bool started_ = false, ended_ = false;
};

// One connection's worth of HTTP on loopback: every request gets the answer
// the maker makes, until the client stops reading.
class LoopbackListServer final {
public:
    LoopbackListServer(std::size_t items, bool typical, const std::string& key)
        : maker_(items, typical, key) {
        listener_ = fav::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.Get(), 4) != 0 ||
            ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackListServer() {
        ::shutdown(listener_.Get(), SHUT_RDWR);
        thread_.join();
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    void Serve() {
        while (true) {
            const fav::UniqueFd connection(
                ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection)
                return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(connection.Get(), buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            AnswerMaker maker = maker_;
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                "Content-Length: " +
                std::to_string(maker.Size()) + "\r\n\r\n";
            bool open = Send(connection.Get(), head);
            std::string piece;
            while (open && maker.Next(piece))
                open = Send(connection.Get(), piece);
        }
    }
    static bool Send(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    AnswerMaker maker_;
    fav::UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

struct Figures {
    unsigned long long answerBytes = 0;
    long peakKb = 0;    // above the start, at the highest
    long steadyKb = 0;  // above the start, once the load is done
    std::size_t shownNodes = 0;
    bool refused = false;
};

// The model alone: the reader fed in transfer-sized pieces, the list kept;
// with `costBound` false, as many items as the item bound allows, to show
// what one item costs the model whatever its line.
Figures MeasureModel(std::size_t items, bool typical, bool costBound) {
    const std::string key = fav::DeriveSessionKey(kUser);
    AnswerMaker maker(items, typical, key);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS:");
    Figures figures;
    fav::FavoriteListReaderOptions options;
    if (!costBound)
        options.bytesPerItem = 1;
    fav::FavoriteListReader reader(false, key, options);
    std::string piece;
    bool fed = true;
    while (fed && maker.Next(piece)) {
        figures.answerBytes += piece.size();
        fed = reader.Feed(piece);
    }
    const fav::FavoriteList list = reader.Finish();
    figures.refused = list.tooLarge;
    // The tree holds its root besides the items.
    figures.shownNodes = list.tree.size() > 0 ? list.tree.size() - 1 : 0;
    figures.peakKb = StatusKb("VmHWM:") - before;
    figures.steadyKb = StatusKb("VmRSS:") - before;
    return figures;
}

// The whole client: loopback, transport, reader, SiteList, the panel's tree.
Figures MeasureWindow(std::size_t items, bool typical) {
    int argc = 1;
    char name[] = "list_window_memory_bench";
    char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fav::ApplySkin(app);
    fav::Session().CurrentUserId = kUser;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(kUser);
    LoopbackListServer server(items, typical, fav::Session().SessionCipherKey);

    Figures figures;
    const fav::ServiceClient service(
        server.BaseUrl(), [](const std::string& url) { return fav::HttpGet(url); },
        [&figures](const std::string& url, const fav::AnswerSink& sink) {
            return fav::HttpGetStreamed({}, url, [&](std::string_view piece) {
                figures.answerBytes += piece.size();
                return sink(piece);
            });
        });
    fav::FavoritesPanel panel(service, {});
    panel.resize(340, 480);
    panel.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS:");
    fav::Task<bool> load = panel.LoadFavorites(1);
    while (!load.Done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    figures.refused = !load.await_resume();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    panel.tvList()->FinishDeletions();
    figures.shownNodes = static_cast<std::size_t>(
        panel.tvList()->RootNode() ? panel.tvList()->RootNode()->childCount() : 0);
    figures.peakKb = StatusKb("VmHWM:") - before;
    figures.steadyKb = StatusKb("VmRSS:") - before;
    return figures;
}

Figures InChild(const std::function<Figures(std::size_t, bool)>& measure, std::size_t items,
                bool typical) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        std::abort();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const Figures figures = measure(items, typical);
        (void)!::write(pipeFds[1], &figures, sizeof figures);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Figures figures;
    const bool got = ::read(pipeFds[0], &figures, sizeof figures) == sizeof figures;
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    if (!got)
        figures.peakKb = -1;
    return figures;
}

// Prints a row; false, with the reason on stderr, when the measure failed.
bool Print(const char* shape, const char* part, std::size_t items, const Figures& f) {
    if (f.peakKb < 0) {
        std::fprintf(stderr, "list_window_memory_bench: %s %s %zu: the child failed\n", shape, part,
                     items);
        return false;
    }
    if (!f.refused && f.shownNodes != items) {
        std::fprintf(stderr,
                     "list_window_memory_bench: %s %s %zu: the list loaded with %zu items\n", shape,
                     part, items, f.shownNodes);
        return false;
    }
    const double answerMb = static_cast<double>(f.answerBytes) / (1 << 20);
    const double peakMb = static_cast<double>(f.peakKb) / 1024;
    const double steadyMb = static_cast<double>(f.steadyKb) / 1024;
    std::printf("%-8s %-7s %9zu %10.1f %9.1f %7.1fx %9.1f %7.1fx %8.0f  %s\n", shape, part, items,
                answerMb, peakMb, peakMb / answerMb, steadyMb, steadyMb / answerMb,
                static_cast<double>(f.peakKb) * 1024 / static_cast<double>(items),
                f.refused ? "refused" : "loaded");
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {10'000, 30'000, 100'000, 300'000, 500'000, 1'000'000, 12'000'000};
    std::printf("A refused list counts the answer up to where its transfer stopped.\n");
    std::printf("%-8s %-7s %9s %10s %9s %8s %9s %8s %8s  %s\n", "lines", "part", "items",
                "answer MB", "peak MB", "peak/ans", "after MB", "aft/ans", "peak B/i", "outcome");
    for (const bool typical : {false, true}) {
        const char* shape = typical ? "typical" : "minimal";
        for (const std::size_t items : sizes) {
            const bool measured =
                Print(shape, "model", items,
                      InChild([](std::size_t n, bool t) { return MeasureModel(n, t, true); }, items,
                              typical)) &&
                Print(shape, "model*", items,
                      InChild([](std::size_t n, bool t) { return MeasureModel(n, t, false); },
                              items, typical)) &&
                Print(shape, "client", items, InChild(MeasureWindow, items, typical));
            if (!measured)
                return 1;
        }
    }
}
