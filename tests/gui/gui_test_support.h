#pragma once

// Shared set-up of the GUI tests: a temporary settings folder, fresh session
// globals, a context for the forms, and a way to act on a modal dialog once
// it is up.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/settings.h"
#include "platform/autostart_entry.h"
#include "scripted_prompts.h"
#include "service/session_state.h"
#include "service/shell_open.h"

namespace fav::testing {

inline QString Ko(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A loopback port with nothing listening: connections are refused at once.
inline int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline std::string ClosedServiceUrl() {
    return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
}

// Records what would have been opened.
class RecordingShell final : public ShellOpener {
public:
    void ShellOpen(const std::string& target) override { opened.push_back(target); }
    std::vector<std::string> opened;
};

// One test's world: its own folder, settings, session and context.
class GuiWorld final {
public:
    GuiWorld() {
        Settings() = SettingsRecord{};
        Session() = SessionState{};
        Session().AppVersion = BuildAppVersion();
        const std::filesystem::path root = folder.path().toStdString();
        autostart = std::make_unique<AutostartEntry>(root / "autostart" / "favorite.desktop",
                                                     root / "bin" / "favorite");
        context.prompts = &prompts;
        context.settingsFile = root / "favorite.ini";
        context.service = PaintingServiceClient(ClosedServiceUrl());
        context.autostart = autostart.get();
        context.shell = &shell;
    }

    std::filesystem::path path(const char* name) const {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    QTemporaryDir folder;
    ScriptedPrompts prompts;
    RecordingShell shell;
    std::unique_ptr<AutostartEntry> autostart;
    AppContext context;
};

// Runs `action` on the modal dialog once one is up (polled from the event
// loop that the dialog's exec() runs).
inline void WhenModal(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

}  // namespace fav::testing
