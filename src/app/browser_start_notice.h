#pragma once

#include <QObject>
#include <atomic>

namespace fav {

// Whether the browser sites open in is being started: a cold browser takes
// seconds before the first page shows, and the windows say why meanwhile.
// Told from the browser's thread, heard on the windows' thread.
class BrowserStartNotice final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserStartNotice)

public:
    explicit BrowserStartNotice(QObject* parent = nullptr);
    ~BrowserStartNotice() override;

    // From any thread; Changed follows on this object's thread.
    void Tell(bool starting);
    bool Starting() const { return starting_.load(); }

signals:
    void Changed(bool starting);

private:
    std::atomic<bool> starting_{false};
};

}  // namespace fav
