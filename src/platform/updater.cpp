#include "platform/updater.h"

#include <QProcess>
#include <QString>

namespace fav {

std::filesystem::path UpdaterPath(const std::filesystem::path& programFolder) {
    return programFolder / "autoupdate";
}

bool StartUpdater(const std::filesystem::path& updater) {
    const QString program = QString::fromStdString(updater.string());
    if (!QProcess::startDetached(program, {})) {
        qWarning("favorite: the updater %s could not be started", updater.c_str());
        return false;
    }
    return true;
}

}  // namespace fav
