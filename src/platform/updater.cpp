/*
 * Finds the updater through the install layout and starts it detached, so it outlives this
 * process; a failed start is logged with the updater's path and returns false.
 */
#include "platform/updater.h"

#include <QProcess>
#include <QString>

#include "system/install_layout.h"

namespace fav {

std::filesystem::path UpdaterPath(const std::filesystem::path& programFolder) {
    return InstallLayout(programFolder).UpdaterFile();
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
