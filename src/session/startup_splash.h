#pragma once

#include <QWidget>

namespace fav {

// A small window that tells the user the program is starting while the
// start-up requests run. It appears only when they take longer than a
// moment, so a quick start shows no flash; it goes when destroyed.
class StartupSplash final : public QWidget {
public:
    explicit StartupSplash(int delayMs = 400);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace fav
