#pragma once

#include <QWidget>

namespace fav {

class ImageButton;

// A small window that tells the user the program is starting while the
// start-up requests run. It appears only when they take longer than a
// moment, so a quick start shows no flash; it goes when destroyed. Its
// cancel button abandons the request under way: the start-up then ends the
// program instead of waiting for a service that does not answer.
class StartupSplash final : public QWidget {
    Q_OBJECT

public:
    explicit StartupSplash(int delayMs = 400);

    // True once the user chose to give up the start.
    bool Cancelled() const { return cancelled_; }
    ImageButton* imgCancel() const { return imgCancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ImageButton* imgCancel_;
    bool cancelled_ = false;
};

}  // namespace fav
