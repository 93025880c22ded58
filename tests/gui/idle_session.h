#pragma once

// A whole program under test for the idle logout: the start-up against a
// stub service that accepts every login, the idle watch over a probe and a
// clock in the test's hand, and a way to act on the login form once it is up.

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "app/frm_login.h"
#include "app/idle_watch.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "gui_test_support.h"
#include "session/session_controller.h"
#include "session/startup.h"
#include "stub_server.h"

namespace fav::testing {

// Input that never changes unless the test changes it.
class StillProbe final : public InputProbe {
public:
    ScreenPoint CursorPos() override { return cursor; }
    bool KeyState(VirtualKey key) override { return held.count(key) > 0; }
    ScreenPoint cursor{500, 400};
    std::set<VirtualKey> held;
};

class ManualClock final : public IdleClock {
public:
    TimePoint Now() override { return now; }
    void Advance(std::chrono::milliseconds by) { now += by; }
    TimePoint now{1'000'000};
};

class IdleProgram final {
public:
    // Answers the service's requests that `more` answers in its own way.
    using MoreAnswers = std::function<std::optional<StubAnswer>(const std::string& target)>;

    // With `prompts`, its boxes instead of the world's scripted answers.
    explicit IdleProgram(GuiWorld& world, MoreAnswers more = {}, Prompts* prompts = nullptr)
        : server_([more = std::move(more)](const std::string& target) {
              if (more) {
                  if (std::optional<StubAnswer> answer = more(target))
                      return *answer;
              }
              if (target == "/version.dat")
                  return StubAnswer{200, BuildAppVersion()};
              if (target.starts_with("/login_check.vkp"))
                  return StubAnswer{200, "OK"};
              // An empty category: a favourites list that failed would be
              // told to the user, and these sessions are about idleness.
              if (target.starts_with("/favorite_list.vkp"))
                  return StubAnswer{200, "START\nEND"};
              return StubAnswer{404, ""};
          }) {
        const std::filesystem::path root = world.folder.path().toStdString();
        std::filesystem::create_directories(root / "bin");
        qputenv("FAVORITE_HOME", QByteArray::fromStdString(root.string()));
        StartupInputs inputs;
        inputs.programFolder = root / "bin";
        inputs.programFile = root / "bin" / "favorite";
        inputs.serviceBaseUrl = server_.baseUrl();
        inputs.autostartFile = root / "autostart" / "favorite.desktop";
        inputs.endProgram = [this] { ++endProgramCalls; };
        program = std::make_unique<ClientProgram>(
            std::move(inputs), prompts != nullptr ? *prompts : world.prompts, world.shell);
        program->context().idle = &idle;
        program->sessions().WatchIdle(idle);
    }
    ~IdleProgram() {
        program.reset();
        qunsetenv("FAVORITE_HOME");
    }

    frmMain* Main() const { return program->sessions().MainWindow(); }
    std::filesystem::path SettingsFile() const { return program->context().settingsFile; }

    StillProbe probe;
    ManualClock clock;
    IdleWatch idle{probe, clock};
    int endProgramCalls = 0;
    std::unique_ptr<ClientProgram> program;

private:
    StubServer server_;
};

// Runs `action` once a visible login form is the active modal window; a
// dialog under it (the settings window) does not count.
inline void WhenLoginForm(std::function<void(frmLogin*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        auto* login = qobject_cast<frmLogin*>(QApplication::activeModalWidget());
        if (login == nullptr || !login->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action(login);
    });
    timer->start();
}

inline void LogInAs(frmLogin* login, const QString& id) {
    Child<TextBox>(*login, "txtID")->SetText(id);
    Child<TextBox>(*login, "txtPwd")->SetText("pw");
    QTest::mouseClick(Child<ImageButton>(*login, "imgOK"), Qt::LeftButton);
}

}  // namespace fav::testing
