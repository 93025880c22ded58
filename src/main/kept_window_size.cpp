/*
 * Restores a dialog's saved size, gives it a corner grip and edge resizing, and writes the size
 * back when the dialog is hidden. KeepWindowSize reads the size once, then creates the grip, an
 * EdgeResizer and a SizeKeeper, and makes the window user-resizable. SizeKeeper, a child of the
 * window, filters the window's events: it moves the grip into the bottom-right corner on each
 * resize or show, and saves the size on each hide the program itself causes.
 */
#include "main/kept_window_size.h"

#include <QEvent>
#include <QSizeGrip>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/skinned_dialog.h"
#include "app_core/window_sizes.h"
#include "main/edge_resizer.h"

namespace fav {
namespace {

// Keeps the grip in the corner and writes the size when the window goes.
class SizeKeeper final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SizeKeeper)

public:
    SizeKeeper(SkinnedDialog& window, QSizeGrip* grip, std::filesystem::path file, std::string name)
        : QObject(&window),
          window_(window),
          grip_(grip),
          file_(std::move(file)),
          name_(std::move(name)) {
        // PlaceGrip runs at once, so the grip starts in the corner even before the first Resize or
        // Show arrives.
        window.installEventFilter(this);
        PlaceGrip();
    }

protected:
    // Always returns false, so the window still receives every event seen here.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_)
            return false;
        // A spontaneous Hide comes from the window system, such as minimising; only a Hide caused
        // by the program, such as closing, saves the size.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            PlaceGrip();
        else if (event->type() == QEvent::Hide && !event->spontaneous())
            Save();
        return false;
    }

private:
    void PlaceGrip() {
        // The grip sits one pixel in from the right and bottom edges at its own size hint; raise
        // keeps it above the window's other children.
        const QSize size = grip_->sizeHint();
        grip_->setGeometry(window_.width() - size.width() - 1, window_.height() - size.height() - 1,
                           size.width(), size.height());
        grip_->raise();
    }

    void Save() const {
        // An empty file is a context without a settings file, where nothing is written.
        if (file_.empty())
            return;
        const std::string failed =
            SaveWindowSize(file_, name_, {window_.width(), window_.height()});
        // SaveWindowSize reports failure as a non-empty message; the failure is only logged.
        if (!failed.empty())
            qWarning("favorite: the size of the window %s not kept: %s", name_.c_str(),
                     failed.c_str());
    }

    SkinnedDialog& window_;
    QSizeGrip* grip_;
    std::filesystem::path file_;
    std::string name_;
};

}  // namespace

std::filesystem::path WindowSizesFile(const AppContext& context) {
    if (context.settingsFile.empty())
        return {};
    return context.settingsFile.parent_path() / kWindowSizesFileName;
}

void KeepWindowSize(SkinnedDialog& window, const std::filesystem::path& sizesFile, std::string name,
                    QSize smallest) {
    if (!sizesFile.empty()) {
        // A stored size is grown to at least smallest: a saved 300x500 with a smallest of 400x300
        // opens at 400x500.
        if (const auto size = LoadWindowSize(sizesFile, name))
            window.resize(QSize(size->width, size->height).expandedTo(smallest));
    }
    // A grip over the corner rather than a row of its own: the window's
    // last row keeps its buttons where they were.
    auto* grip = new QSizeGrip(&window);
    grip->setObjectName(QStringLiteral("gripSize"));
    grip->setAccessibleName(Ko("창 크기 조절"));
    new EdgeResizer(&window);
    // The grip is made first because the keeper places it straight away.
    new SizeKeeper(window, grip, sizesFile, std::move(name));
    window.SetUserResizable(smallest);
}

}  // namespace fav

#include "kept_window_size.moc"
