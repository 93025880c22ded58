/*
 * Stores the flag atomically so Starting() answers on any thread, then queues Changed onto this
 * object's thread.
 */
#include "app/browser_start_notice.h"

#include <QMetaObject>
#include <QPointer>

namespace fav {

BrowserStartNotice::BrowserStartNotice(QObject* parent) : QObject(parent) {}

BrowserStartNotice::~BrowserStartNotice() = default;

void BrowserStartNotice::Tell(bool starting) {
    starting_.store(starting);
    QMetaObject::invokeMethod(
        this, [this, starting] { emit Changed(starting); }, Qt::QueuedConnection);
}

}  // namespace fav
