#include "platform/single_instance.h"

#include <QFile>

namespace fav {

SingleInstanceLock::SingleInstanceLock(const QString& lockFile)
    : lockFile_(lockFile), lock_(lockFile) {
    // Only a dead owner makes the lock stale: an instance may run for weeks.
    lock_.setStaleLockTime(0);
}

SingleInstanceLock::Result SingleInstanceLock::TryAcquire() {
    if (lock_.tryLock(0)) {
        // It names this machine and the program's process; no one else
        // needs to read that. A failure leaves the file as the umask made it.
        QFile::setPermissions(lockFile_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return Result::Acquired;
    }
    return lock_.error() == QLockFile::LockFailedError ? Result::HeldByAnother : Result::Failed;
}

QString SingleInstanceLock::ErrorText() const {
    switch (lock_.error()) {
        case QLockFile::NoError:
            return QStringLiteral("no error");
        case QLockFile::LockFailedError:
            return QStringLiteral("held by another instance");
        case QLockFile::PermissionError:
            return QStringLiteral("no permission to create the lock file");
        case QLockFile::UnknownError:
            break;
    }
    return QStringLiteral("unknown error");
}

}  // namespace fav
