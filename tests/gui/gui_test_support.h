#pragma once

// Shared set-up of the GUI tests: a temporary settings folder, fresh session
// globals, a context for the forms, a way to act on a modal dialog once it is
// up, and a way to reach a window's named controls.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/request_task.h"
#include "app_core/settings.h"
#include "loopback_ports.h"
#include "scripted_prompts.h"
#include "service/session_state.h"
#include "service/shell_open.h"
#include "system/autostart_entry.h"

namespace fav::testing {

inline QString Ko(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The entries of a list box, in order.
inline QStringList ComboItems(const QComboBox& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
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
        context.service = JobServiceClient(ClosedServiceUrl());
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

// A pending WhenModal. Stop() ends the wait where no dialog may come, so the
// action cannot fire on a dialog of a later step or test.
class ModalWait final {
public:
    explicit ModalWait(QTimer* timer) : timer_(timer) {}
    void Stop() {
        if (timer_ == nullptr)
            return;
        timer_->stop();
        timer_->deleteLater();
    }

private:
    QPointer<QTimer> timer_;
};

// Runs `action` on the modal dialog once one is up (polled from the event
// loop that the dialog's exec() runs).
inline ModalWait WhenModal(std::function<void(QWidget*)> action) {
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
    return ModalWait(timer);
}

// The child of `parent` with this object name and type. A missing one ends
// the test run with the name, rather than a crash on a null pointer later.
template <typename T>
T* Child(const QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QLatin1String(name));
    if (child == nullptr)
        qFatal("%s has no child \"%s\" of the expected type", qPrintable(parent.objectName()),
               name);
    return child;
}

// Waits for a command that runs as requests of its window and gives its
// result (a default one when it never ended).
template <typename T>
T Finish(Task<T> task, int timeoutMs = 20000) {
    // A task that never ends is told by its result: Done() stays false.
    static_cast<void>(QTest::qWaitFor([&] { return task.Done(); }, timeoutMs));
    if constexpr (std::is_void_v<T>) {
        if (task.Done())
            task.await_resume();
    } else {
        return task.Done() ? task.await_resume() : T{};
    }
}

// A question or dialog as a command of its own, for Finish() to wait on.
template <typename T>
Task<T> AwaitAnswer(AnswerAwaiter<T> awaiter) {
    co_return co_await awaiter;
}

// Waits until no request of `window` runs any more.
inline bool RequestsSettle(QObject* window, int timeoutMs = 20000) {
    return QTest::qWaitFor(
        [window] {
            if (const RequestTracker* tracker = RequestTracker::Of(window))
                return !tracker->Busy();
            // A form without a tracker: its own requests are its children.
            const auto requests = window->findChildren<Request*>();
            return std::none_of(requests.begin(), requests.end(), [](const Request* request) {
                return request->outcome() == Request::Outcome::Running;
            });
        },
        timeoutMs);
}

}  // namespace fav::testing
