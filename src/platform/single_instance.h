#pragma once

#include <QLockFile>
#include <QString>

namespace fav {

// The program runs once per settings folder: the first instance holds a lock
// file there for its whole life. A lock left by a crashed instance is taken
// over, since its process is gone. The lock file is readable to this user
// only.
class SingleInstanceLock final {
public:
    enum class Result { Acquired, HeldByAnother, Failed };

    explicit SingleInstanceLock(const QString& lockFile);

    Result TryAcquire();
    QString ErrorText() const;

private:
    QString lockFile_;
    QLockFile lock_;
};

}  // namespace fav
